// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ThreadChecks.h"

#include <QMutex>
#include <QSet>
#include <QtGlobal>

#include <atomic>

namespace tavro {

namespace {
// Keeps one process-wide check that callers run before waiting for the window thread, and reports
// broken thread rules.
std::atomic<WindowThreadCheck> g_check{nullptr};
}

void setWindowThreadCheck(WindowThreadCheck check)
{
    g_check = check;
}

void checkWindowThreadCall(const char* what)
{
    // One load serves test and call, so a concurrent reset to nullptr cannot come between them.
    if (const WindowThreadCheck check = g_check.load())
        check(what);
}

void threadRuleBroken(const char* rule)
{
#ifdef TAVRO_THREAD_CHECKS
    qFatal("Thread rule broken: %s", rule);
#else
    // Guards the set against reports from several threads.
    static QMutex mutex;
    static QSet<QByteArray> reported;
    QMutexLocker locker(&mutex);
    if (!reported.contains(rule)) {
        reported.insert(rule);
        qWarning("Thread rule broken: %s", rule);
    }
#endif
}

} // namespace tavro
