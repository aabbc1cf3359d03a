// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/AutostartEntry.h"
#include "settings/Settings.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class QCloseEvent;

namespace Ui {
class CTavroProperties;
}

/**
 * The modal "Tavro Properties" dialog: the time server of the clock synchronisation, the automatic import of
 * the logon session's tickets at start and the cache that stands for that session, the creation of missing
 * configuration files, and the reset of all program settings.
 *
 * It reads everything when it is made and stores only on OK, and only what changed (the time host is always
 * written). While the environment sets TIMEHOST or USEKRB4 OK refuses and stores nothing. A logon-session
 * cache name that Kerberos cannot use is refused too, before anything is stored; a new name takes effect at
 * once (hSecur32Lib follows it).
 *
 * "Start Tavro when I log in" shows whether the desktop's autostart entry of the program is there and
 * switched on when the dialog opens; OK writes or removes it when the box was changed. A failure to do so is
 * reported and keeps the dialog open, before anything else is stored.
 *
 * When OK switches "CreateMissingConfig" on, the missing configuration files are made before the dialog
 * closes. The Kerberos library may ask DNS for the realm meanwhile, so that runs on a thread of its own: the
 * dialog stays on screen, its controls greyed, and closes when the files are there.
 */
class CTavroProperties : public QDialog
{
    Q_OBJECT

public:
    explicit CTavroProperties(QWidget* parent = nullptr);
    ~CTavroProperties() override;

    /// Whether the missing configuration files that OK asked for are still being made.
    bool isCreatingConfiguration() const { return m_bootstrap.joinable(); }

public Q_SLOTS:
    /// OK: refuses while the environment decides, else stores what changed and closes.
    void accept() override;
    /// Cancel: closes without storing; refused while the configuration files are being made.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void restoreDefaults();
    void showError(const QString& text, const QString& caption);
    /// Why Kerberos cannot use `name` as a credentials cache; empty when it can.
    static QString cacheNameProblem(const QString& name);
    void storeLogonSessionCache(const QString& name);
    /// Writes or removes the autostart entry when the box was changed; false when that failed (reported).
    bool storeStartAtLogin();
    void startCreatingConfiguration();
    void finishCreatingConfiguration();

    std::unique_ptr<Ui::CTavroProperties> m_ui;
    tavro::Settings m_settings;
    int m_initialCreateMissing = 0;
    int m_currentCreateMissing = 0;
    uint32_t m_initialImportMode = 0;
    uint32_t m_currentImportMode = 0;
    QString m_initialLogonSessionCache;
    tavro::AutostartEntry m_autostart;
    bool m_initialStartAtLogin = false;

    std::thread m_bootstrap;
    std::shared_ptr<std::atomic<bool>> m_bootstrapDone;
    QTimer m_bootstrapPoll;
};
