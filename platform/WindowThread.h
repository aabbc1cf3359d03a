// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/ThreadChecks.h"

#include <QApplication>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace tavro {

/// The widget application, or null when the process has none (no display, or only a core application).
inline QApplication* widgetApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

/**
 * Marks a call that may wait for the network or the DNS: on the window thread
 * it is a broken rule (the window would freeze until the network answers).
 */
inline void checkOffWindowThread(const char* what)
{
    QApplication* app = widgetApplication();
    if (app && QThread::currentThread() == app->thread())
        threadRuleBroken((QByteArray(what) + " runs on the window thread").constData());
}

namespace detail {

/// The wait of onWindowThread for its queued call.
class WindowThreadCall
{
public:
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_finished; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
};

/**
 * Held by the queued call alone, so that its end ends the wait: after it ran, and also when the window
 * thread drops it unrun (the application goes away first), which destroys the call without running it.
 * The waiter holds the WindowThreadCall, never this. Held by value in the call, so that its destructor runs
 * before anything of the call is let go; it first takes the hand-over, because the window thread may be
 * destroying a call the poster made without ever running it.
 */
class FinishOnEnd
{
public:
    explicit FinishOnEnd(std::shared_ptr<WindowThreadCall> call) : m_call(std::move(call)) {}
    FinishOnEnd(FinishOnEnd&& other) noexcept : m_call(std::move(other.m_call)) {}
    ~FinishOnEnd();
    FinishOnEnd(const FinishOnEnd&) = delete;
    FinishOnEnd& operator=(const FinishOnEnd&) = delete;
    FinishOnEnd& operator=(FinishOnEnd&&) = delete;

    void finish() const { m_call->finish(); }

private:
    std::shared_ptr<WindowThreadCall> m_call;
};

/**
 * Orders a queued call after its posting for the thread checker, which does
 * not see through Qt's event queue: the poster holds it while posting, the
 * call takes it before it reads anything it was given.
 */
inline std::recursive_mutex& handOverMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

inline void takeOver()
{
    std::lock_guard<std::recursive_mutex> lock(handOverMutex());
}

inline FinishOnEnd::~FinishOnEnd()
{
    // Taken first, before anything of the call is read. The poster destroys the ends it moved from while it
    // holds the hand-over itself, which is why the hand-over can be taken twice by one thread.
    takeOver();
    if (m_call)
        m_call->finish();
}

} // namespace detail

/**
 * Runs work on the window thread and hands back its result: directly when
 * called there, otherwise as a queued call while the calling thread waits.
 * Needs a widget application. A call the window thread drops unrun (the
 * application goes away first) gives a default-constructed result.
 *
 * The wait is a mutex and a condition variable of our own rather than Qt's
 * blocking connection, so that the hand-over is visible to the thread checker.
 */
template <typename Work> auto onWindowThread(Work work) -> std::invoke_result_t<Work&>
{
    using Result = std::invoke_result_t<Work&>;
    QApplication* app = widgetApplication();
    if (QThread::currentThread() == app->thread())
        return work();
    checkWindowThreadCall("wait for the window thread");
    auto call = std::make_shared<detail::WindowThreadCall>();
    if constexpr (std::is_void_v<Result>) {
        {
            std::lock_guard<std::recursive_mutex> posting(detail::handOverMutex());
            QMetaObject::invokeMethod(
                app,
                [&work, end = detail::FinishOnEnd(call)] {
                    detail::takeOver();
                    work();
                    end.finish();
                },
                Qt::QueuedConnection);
        }
        call->wait();
    } else {
        std::optional<Result> result;
        {
            std::lock_guard<std::recursive_mutex> posting(detail::handOverMutex());
            QMetaObject::invokeMethod(
                app,
                [&work, &result, end = detail::FinishOnEnd(call)] {
                    detail::takeOver();
                    result.emplace(work());
                    // The result is in place before the waiter may read it and go.
                    end.finish();
                },
                Qt::QueuedConnection);
        }
        call->wait();
        return result ? std::move(*result) : Result{};
    }
}

} // namespace tavro
