// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <memory>

namespace Ui {
class CTavroMessageBox;
}

/**
 * The warning box that closes itself: a modal "Tavro Warning" dialog with the
 * message and an OK button, without a close box, centred on the screen. It
 * closes when OK is pressed or, failing that, once its timeout has run out
 * after it was shown, so that a warning raised while nobody is at the screen
 * does not stay open for ever. The caller shows it with exec() and does not
 * look at the result.
 *
 * The timeout is one value for the whole process, written by every
 * construction: a box uses the timeout of the last box constructed, as it
 * stands when the box is shown.
 */
class CTavroMessageBox : public QDialog
{
    Q_OBJECT
public:
    /// `owner` may be null. `timeoutMs` becomes the process-wide timeout.
    CTavroMessageBox(QWidget* owner, const QString& message, int timeoutMs);
    ~CTavroMessageBox() override;

    QString message() const { return m_message; }

    /// The process-wide timeout in milliseconds: the one given to the last construction.
    static int timeoutMs();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void closeNow();
    void centreOnScreen();
    void fitLabelToMessage();

    std::unique_ptr<Ui::CTavroMessageBox> m_ui;
    QString m_message;
    QTimer m_timer;
};
