// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class CKrb4AddToDomainRealmList;
}

/**
 * "Add Your Domain-Host/Kerberos Realm Names to List": asks for a domain or host name and the realm it belongs to
 * (typed in capitals). It closes on OK only when both fields, trimmed, are filled in and hold no white space.
 */
class CKrb4AddToDomainRealmList : public QDialog
{
    Q_OBJECT

public:
    explicit CKrb4AddToDomainRealmList(QWidget* parent = nullptr);
    ~CKrb4AddToDomainRealmList() override;

    /// The domain and the realm as typed; trimmed once OK was accepted.
    QString domain() const { return m_domain; }
    QString realm() const { return m_realm; }

public Q_SLOTS:
    void accept() override;

private:
    std::unique_ptr<Ui::CKrb4AddToDomainRealmList> m_ui;
    QString m_domain;
    QString m_realm;
};
