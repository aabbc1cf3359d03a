// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "settings/Settings.h"

#include <QString>

#include <memory>

class CMainFrame;
class CTavroView;
class QCoreApplication;
class QWidget;

namespace tavro {
class SingleInstance;
class StopSignal;
} // namespace tavro

/// The usage text of the command line, shown for an unknown option.
extern const char* const kUsageText;

/**
 * The application object: binds the libraries, carries out a one-shot
 * command-line operation or brings up the main window, and lets everything
 * go again at the end.
 *
 * It owns the Qt application object rather than being one, because a
 * command-line operation on a machine without a display runs with a plain
 * core application and answers on the terminal.
 */
class CTavroApp
{
public:
    CTavroApp(int& argc, char** argv);
    ~CTavroApp();
    CTavroApp(const CTavroApp&) = delete;
    CTavroApp& operator=(const CTavroApp&) = delete;

    static CTavroApp* instance();

    /// Start-up. 1: go on (the message loop, or the end after a command-line operation); 0: end now.
    int InitInstance();
    /// Runs the message loop until the main window is closed for good.
    int exec();

    /// A command-line operation was carried out; there is no main window.
    bool commandLineOperationDone() const { return m_commandLineDone; }
    /// Set by the option -autoinit.
    int autoinit() const { return m_autoinit; }
    QString helpFilePath() const { return m_helpFilePath; }
    CMainFrame* mainWindow() const { return m_mainWindow.get(); }
    CTavroView* view() const;
    /// Start-up ended because a running instance took over (which counts as success).
    bool handedOver() const { return m_handedOver; }
    tavro::Settings& settings() { return m_settings; }

private:
    /// Hands the stored Kerberos 5 file locations to MIT Kerberos before it reads its environment.
    void applyStoredKerberosLocations();
    /// The option of the first argument; -1 when it is no option.
    int runOption(const QString& argument);
    int getTicketsOperation();
    int importOperation();
    void importAtStart(bool& noTickets);
    bool logonSessionRealmIsDefault();
    /// An error box; `detail` says more (the helper library's reason).
    void error(const QString& text, const QString& caption = QStringLiteral("Error"),
               const QString& detail = QString());

    std::unique_ptr<QCoreApplication> m_app;
    std::unique_ptr<tavro::SingleInstance> m_instance;
    /// Set when the program ends, before it waits for its workers: the background threads of -autoinit stop.
    std::shared_ptr<tavro::StopSignal> m_backgroundStop;
    std::unique_ptr<CMainFrame> m_mainWindow;
    tavro::Settings m_settings;
    QString m_firstArgument;
    bool m_hasArgument = false;
    bool m_commandLineDone = false;
    bool m_handedOver = false;
    int m_autoinit = 0;
    QString m_helpFilePath;
    QWidget* m_foreground = nullptr;
};
