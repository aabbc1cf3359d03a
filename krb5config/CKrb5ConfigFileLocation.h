// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertyPage.h"

#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class CKrb5ConfigFileLocation;
}

/**
 * "File Location" of the Kerberos Five properties sheet: the default credentials cache (the ticket file) and the
 * Kerberos 5 configuration file, kept in the store under "Software\Vexa\Kerberos5" as "ccname" and "config".
 *
 * A location the user's environment sets (KRB5CCNAME, KRB5_CONFIG), or an administrator's lock on the file
 * locations, makes its field read-only with a notice saying why. A new configuration file must open as a
 * Kerberos 5 configuration with realms before it is stored; it then becomes the shared profile at once, and the
 * configuration of every later start. A new ticket file becomes the default cache of the running program at once
 * and of every Kerberos 5 context made after it.
 */
class CKrb5ConfigFileLocation : public CTavroPropertyPage
{
    Q_OBJECT

public:
    explicit CKrb5ConfigFileLocation(QWidget* parent = nullptr);
    ~CKrb5ConfigFileLocation() override;

    /// Stores what changed; false, after saying why, while the environment controls the ticket options.
    bool onApply() override;

    QLineEdit* ticketFileEdit() const;
    QLineEdit* configFileEdit() const;
    QPushButton* browseConfigButton() const;
    QCheckBox* confirmExistsCheckBox() const;
    QLabel* ticketFileNotice() const;
    QLabel* configFileNotice() const;

protected:
    void onInitDialog() override;
    void onShowWindow(bool shown) override;
    void onFirstMessage() override;

private:
    void browse();
    /// The configuration file part of Apply: false, after saying why, when the store could not be written.
    bool applyConfigurationFile();
    /// Checks the typed path when that is asked for; false, after saying why, when it names no file.
    bool configurationPathChecks();
    /// Opens the chosen file as the shared profile; false, after saying why, when it is no configuration.
    bool openAsSharedProfile();
    /// The ticket file part of Apply: false, after saying why, when the store could not be written.
    bool applyTicketFile();
    void showError(const QString& text);
    void showTavroMessage(const QString& text);

    std::unique_ptr<Ui::CKrb5ConfigFileLocation> m_ui;
    QString m_initialConfigPath;
    QString m_initialTicketFile;
    QString m_configPath;
    QString m_ticketFile;
    /// Set until the page is first shown: the fields are being filled, not edited.
    bool m_starting = true;
    /// The running program has no default cache: said once the page is on screen.
    bool m_cacheNameMissing = false;
};
