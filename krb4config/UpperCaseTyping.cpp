// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/UpperCaseTyping.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

UpperCaseTyping::UpperCaseTyping(QLineEdit* edit) : QObject(edit)
{
    edit->installEventFilter(this);
}

bool UpperCaseTyping::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The key goes on as if typed in capitals. Changing the text after the field took it instead would leave
    // the field's signals telling of the small letters.
    const auto* key = static_cast<const QKeyEvent*>(event);
    const QString upper = key->text().toUpper();
    if (upper == key->text())
        return false;
    QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), upper, key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(watched, &typed);
    return true;
}
