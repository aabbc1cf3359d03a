// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>

class QLineEdit;

/**
 * Turns the letters the user types into a line edit into capitals, as realm names are written. Text the program
 * puts into the field, and the letters the user leaves in it, keep their case: realm names are case-sensitive,
 * and an edit must not change a realm the user did not touch.
 */
class UpperCaseTyping : public QObject
{
    Q_OBJECT

public:
    /// Works on `edit` for as long as it lives; the edit owns it.
    explicit UpperCaseTyping(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
