// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertyPage.h"

#include <QString>

#include <memory>

class QLineEdit;

namespace Ui {
class CKrb4ConfigFileLocation;
}

/**
 * "Client File Location", the page of the Kerberos Four Properties sheet: where the Kerberos 4 ticket file and
 * the configuration files KRB.CON and KRBREALM.CON are. The page asks the Kerberos 4 library for the locations
 * it uses now and, on Apply, stores the changed ones under the user's key Software\Vexa\Kerberos4 ("krb.conf",
 * "krb.realms", "ticketfile"), which the library reads at each of its calls; an empty field deletes the value.
 *
 * A location that the environment names (KRB4_KRB.CONF, KRB4_KRB.REALMS, KRB4_CONFIG for the configuration
 * files, KRBTKFILE for the ticket file), or that the administrator has locked through the ticket-helper
 * library, is shown read-only with a notice saying why.
 */
class CKrb4ConfigFileLocation : public CTavroPropertyPage
{
    Q_OBJECT

public:
    explicit CKrb4ConfigFileLocation(QWidget* parent = nullptr);
    ~CKrb4ConfigFileLocation() override;

    /// Stores the locations that changed (letter case aside), saying which could not be stored. Always true:
    /// a location that could not be stored is reported, and does not keep the sheet open.
    bool onApply() override;

protected:
    void onInitDialog() override;
    void onFirstMessage() override;

private:
    /// Lets the user pick the configuration file `fileName` names, starting in the folder of `current`; the
    /// chosen full path, or an empty text when the dialog was cancelled.
    QString browse(const QString& fileName, const QString& current);
    /// Stores one location when it changed; the loaded value follows, whether the store took it or not.
    void storeLocation(const char* valueName, const QString& failure, const QString& current, QString& loaded);
    void showError(const QString& text);

    std::unique_ptr<Ui::CKrb4ConfigFileLocation> m_ui;

    QString m_initialConfigPath;
    QString m_currentConfigPath;
    QString m_initialRealmsPath;
    QString m_currentRealmsPath;
    QString m_initialTicketFile;
    QString m_currentTicketFile;
    bool m_configMissing = false;
    bool m_realmsMissing = false;
    /// Until the page is on screen, the fields' changes are the page's own filling, not the user's edits.
    bool m_starting = true;
};
