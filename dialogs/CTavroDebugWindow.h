// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "settings/Settings.h"

#include <QDialog>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace Ui {
class CTavroDebugWindow;
}

/**
 * The modeless "Tavro Debug Window". While it is open the Kerberos 4
 * library's debug switches are on, and every diagnostic line the library
 * logs (logging category "tavro.krb4", from whatever thread) is added to the
 * window's list, in the order logged, and appended to the debug log file.
 * "Copy All To Clipboard" puts all lines on the clipboard, each followed by
 * CR LF.
 *
 * The main view owns the object for its whole life and drives the window:
 * open() creates and shows it, destroyWindow() takes it away; the object
 * stays and may be opened again. The window tells the view that it was
 * dismissed with closing(): the view connects that signal with
 * Qt::QueuedConnection and answers it by calling destroyWindow().
 *
 * Dismissed, the window hides at once, but it stays open (hasWindow()) and
 * keeps taking lines until the view calls destroyWindow().
 */
class CTavroDebugWindow : public QDialog
{
    Q_OBJECT
public:
    /// The reasons closing() gives.
    enum ClosingReason {
        ClosedWithOk = 1, ///< the Enter key: the setting and the debug switches are left as they are
        Cancelled = 2     ///< "&Cancel", Escape or the close box: the setting is 0, the debug switches are off
    };

    /// `settings` is where Cancel writes "DebugWindow"; `owner` is the main view.
    explicit CTavroDebugWindow(tavro::Settings settings, QWidget* owner = nullptr);
    ~CTavroDebugWindow() override;

    /**
     * Creates the window and shows it: switches the Kerberos 4 library's debug output on (where it is bound),
     * shows `logPath` ("Not Available" when empty), starts with an empty list and the copy button disabled,
     * and from now on takes the library's lines. The lines are appended to `logPath` (unless it is empty),
     * which is never followed where it is a symbolic link; a log that cannot be written costs only the log.
     * Opening an open window starts it afresh.
     */
    void open(const QString& logPath);

    /// Hides the window and stops taking lines; the object stays for the next open(). Harmless when not open.
    void destroyWindow();

    /// Whether the window exists: opened, and not destroyed since.
    bool hasWindow() const { return m_open; }

    /// The log path given to the last open().
    QString logPath() const { return m_logPath; }

Q_SIGNALS:
    /**
     * The window was dismissed, with ClosedWithOk or Cancelled. Emitted on the window thread; the view
     * connects it with Qt::QueuedConnection, as the window only reports and the view acts afterwards.
     */
    void closing(int reason);

public Q_SLOTS:
    /// The Enter key (the window has no OK button): reports ClosedWithOk and hides.
    void accept() override;
    /// Cancel, Escape and the close box: writes "DebugWindow" = 0, reports Cancelled, switches the Kerberos 4
    /// debug output off and hides.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Opening takes a log path: the plain QDialog::open() would skip the opening steps.
    using QDialog::open;

    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static void installLineDelivery();

    void addLine(const QString& line);
    void copyAllToClipboard();
    void stopTakingLines();
    void openLog();
    void writeLog(const QString& line);
    void closeLog();

    std::unique_ptr<Ui::CTavroDebugWindow> m_ui;
    tavro::Settings m_settings;
    QString m_logPath;
    int m_logFd = -1;
    bool m_open = false;
};
