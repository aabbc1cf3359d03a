// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class CKrb4AddToRealmHostList;
}

/**
 * "Add Kerberos Realm/Kerberos Host Names": asks for a realm (typed in capitals), a host, and whether the host is
 * the realm's administration server. It opens empty, with "Has Administrative Server" chosen, and closes on OK
 * only when both fields, trimmed, are filled in and hold no white space.
 */
class CKrb4AddToRealmHostList : public QDialog
{
    Q_OBJECT

public:
    explicit CKrb4AddToRealmHostList(QWidget* parent = nullptr);
    ~CKrb4AddToRealmHostList() override;

    /// The realm and the host as typed; trimmed once OK was accepted.
    QString realm() const { return m_realm; }
    QString host() const { return m_host; }
    bool adminServer() const { return m_adminServer; }
    /// The KRB.CON host line: realm, a blank, host, and " admin server" for the administration server.
    QString entry() const;

public Q_SLOTS:
    /// OK: checks the fields and closes only when they are good.
    void accept() override;

private:
    std::unique_ptr<Ui::CKrb4AddToRealmHostList> m_ui;
    QString m_realm;
    QString m_host;
    bool m_adminServer = true;
};
