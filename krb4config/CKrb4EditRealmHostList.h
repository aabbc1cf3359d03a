// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class CKrb4EditRealmHostList;
}

/**
 * "Edit Kerberos Realm/Kerberos Host Names": edits one KRB.CON host line. It opens with the line's first word in
 * the realm field, its second word in the host field, and the administration-server choice the caller gives; OK
 * is checked as in the add dialog.
 */
class CKrb4EditRealmHostList : public QDialog
{
    Q_OBJECT

public:
    /// `entry` is the host line to edit; `adminServer` chooses "Has Administrative Server" at first.
    CKrb4EditRealmHostList(const QString& entry, bool adminServer, QWidget* parent = nullptr);
    ~CKrb4EditRealmHostList() override;

    /// Whether a host line marks its host as the administration server: the words after the host are "admin
    /// server" (as the add dialog writes them) or "admin_server" (as this dialog does).
    static bool namesAdminServer(const QString& entry);

    QString realm() const { return m_realm; }
    QString host() const { return m_host; }
    bool adminServer() const { return m_adminServer; }
    /// The edited host line: realm, a blank, host, and " admin_server" for the administration server. Further
    /// words of the old line are not kept.
    QString entry() const;

public Q_SLOTS:
    void accept() override;

private:
    std::unique_ptr<Ui::CKrb4EditRealmHostList> m_ui;
    QString m_realm;
    QString m_host;
    bool m_adminServer = false;
};
