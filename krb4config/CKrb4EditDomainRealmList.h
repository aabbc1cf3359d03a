// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class CKrb4EditDomainRealmList;
}

/**
 * "Edit Your Domain-Host/Kerberos Realm Names to List": edits one mapping line, domain or host name and realm.
 * It opens with the line's first word as the domain and its second as the realm; further words are dropped. A
 * defective line (neither blank nor tab) is reported as soon as the dialog is made, and comes up whole as the
 * domain with an empty realm. OK closes only when both fields, trimmed, are filled in and hold no white space.
 */
class CKrb4EditDomainRealmList : public QDialog
{
    Q_OBJECT

public:
    explicit CKrb4EditDomainRealmList(const QString& entry, QWidget* parent = nullptr);
    ~CKrb4EditDomainRealmList() override;

    QString domain() const { return m_domain; }
    QString realm() const { return m_realm; }
    /// The edited mapping line: domain, a blank, realm.
    QString entry() const { return m_domain + QLatin1Char(' ') + m_realm; }

public Q_SLOTS:
    void accept() override;

private:
    std::unique_ptr<Ui::CKrb4EditDomainRealmList> m_ui;
    QString m_domain;
    QString m_realm;
};
