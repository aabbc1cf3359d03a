// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QApplication>
#include <QThread>

#include <type_traits>

namespace tavro::helper {

/// The widget application, or null when the process has none (no display, or only a core application).
inline QApplication* widgetApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

/**
 * Runs work on the window thread and hands back its result: directly when
 * called there, otherwise as a blocking queued call while the calling thread
 * waits. Needs a widget application.
 */
template <typename Work> auto onWindowThread(Work work) -> std::invoke_result_t<Work&>
{
    using Result = std::invoke_result_t<Work&>;
    QApplication* app = widgetApplication();
    if (QThread::currentThread() == app->thread())
        return work();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            app, [&] { work(); }, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            app, [&] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

} // namespace tavro::helper
