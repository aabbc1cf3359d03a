// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/HelperReasons.h"

#include "interfaces/TavroHelperApi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

thread_local HelperReasons* t_current = nullptr;
// Another thread may log while the handler is being installed.
std::atomic<QtMessageHandler> g_previous{nullptr};
std::once_flag g_installed;

} // namespace

HelperReasons::HelperReasons() : m_outer(t_current)
{
    // Installed once and for good: the handler passes on everything it does not collect.
    std::call_once(g_installed, [] { g_previous = qInstallMessageHandler(&HelperReasons::handle); });
    t_current = this;
}

HelperReasons::~HelperReasons()
{
    t_current = m_outer;
}

QString HelperReasons::text() const
{
    return m_reasons.join(QLatin1Char('\n'));
}

void HelperReasons::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_current && context.category && std::strcmp(context.category, TAVRO_HELPER_REASON_CATEGORY) == 0) {
        t_current->m_reasons << message;
        return;
    }
    if (const QtMessageHandler previous = g_previous.load()) {
        previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
