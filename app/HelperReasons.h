// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

/**
 * Collects, while it lives, what the helper library says on this thread about
 * why a call failed (its warnings in the category TAVRO_HELPER_REASON_CATEGORY),
 * so that the program can show the reason beside its own message. Collections
 * nest; the innermost one gets the reasons. Outside any collection they go on
 * to the message handler that was there before (standard error).
 */
class HelperReasons
{
public:
    HelperReasons();
    ~HelperReasons();
    HelperReasons(const HelperReasons&) = delete;
    HelperReasons& operator=(const HelperReasons&) = delete;

    /// The reasons given so far, one a line; empty when there were none.
    QString text() const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList m_reasons;
    HelperReasons* m_outer;
};
