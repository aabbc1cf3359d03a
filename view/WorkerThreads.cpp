// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/WorkerThreads.h"

#include "app/TicketSnapshot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

/**
 * How often finishAll() looks for calls onto the window thread. The helper library queues its dialog calls
 * itself, where nothing of ours can tell this wait about them; a worker's end wakes it at once.
 */
constexpr std::chrono::milliseconds kWindowCallInterval{10};

struct Counter
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    int finishing = 0;
};

// Never destroyed: a thread may end after the statics of the process are gone.
Counter& counter()
{
    static Counter* instance = new Counter;
    return *instance;
}

void ended()
{
    Counter& c = counter();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        --c.running;
    }
    c.ended.notify_all();
}

} // namespace

bool WorkerThreads::start(CTavroView* view, Operation operation)
{
    CheckTicketLockFree("start a thread");
    if (!view || !operation)
        return false;
    Counter& c = counter();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.finishing > 0)
            return false;
        ++c.running;
    }
    try {
        std::thread([view, operation = std::move(operation)]() mutable {
            operation(view);
            // What the operation holds is gone before the worker counts as ended.
            operation = nullptr;
            ended();
        }).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "Tavro: a worker thread could not be started: %s\n", error.what());
        ended();
        return false;
    }
    return true;
}

int WorkerThreads::running()
{
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.running;
}

void WorkerThreads::finishAll()
{
    // The workers may need the lock to come to their end.
    CheckTicketLockFree("wait for the worker threads");
    Counter& c = counter();
    QCoreApplication* app = QCoreApplication::instance();
    const bool windowThread = app && QThread::currentThread() == app->thread();
    std::unique_lock<std::mutex> lock(c.mutex);
    ++c.finishing;
    while (c.running > 0) {
        if (!windowThread) {
            c.ended.wait(lock, [&c] { return c.running == 0; });
            break;
        }
        lock.unlock();
        // The workers' calls onto the window thread are queued calls to the application object.
        QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
        lock.lock();
        c.ended.wait_for(lock, kWindowCallInterval, [&c] { return c.running == 0; });
    }
    --c.finishing;
}
