// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/CKrb4AddToDomainRealmList.h"

#include "krb4config/Krb4EntryList.h"
#include "krb4config/UpperCaseTyping.h"

#include "ui_CKrb4AddToDomainRealmList.h"

// Mirrors the two fields into members through textChanged, so the getters never read the widgets.
// OK runs the overridden accept(), which closes the dialog only when the entry check passes.
CKrb4AddToDomainRealmList::CKrb4AddToDomainRealmList(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CKrb4AddToDomainRealmList>())
{
    m_ui->setupUi(this);
    new UpperCaseTyping(m_ui->realmEdit);
    connect(m_ui->domainEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_domain = text; });
    connect(m_ui->realmEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_realm = text; });
    connect(m_ui->okButton, &QPushButton::clicked, this, &CKrb4AddToDomainRealmList::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CKrb4AddToDomainRealmList::reject);
}

CKrb4AddToDomainRealmList::~CKrb4AddToDomainRealmList() = default;

void CKrb4AddToDomainRealmList::accept()
{
    // The check gets the members by address because it trims them in place; the caller then reads
    // the trimmed text, although the fields may still show the blanks.
    if (tavro::krb4pages::checkEntryFields(&m_domain, &m_realm,
                                           tr("OnOK::Both Realm and Domain-Host fields must be filled in!"), this))
        QDialog::accept();
}
