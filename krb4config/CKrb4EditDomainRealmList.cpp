// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/CKrb4EditDomainRealmList.h"

#include "krb4config/Krb4EntryList.h"
#include "krb4config/UpperCaseTyping.h"
#include "krb5config/KrbConfigState.h"
#include "settings/Settings.h"

#include "ui_CKrb4EditDomainRealmList.h"

using namespace tavro::krb4pages;

// Splits one mapping line into a domain and a realm, lets the user change them, and offers the
// result through entry(). The members are set first and then follow the fields, and accept() has
// them checked before the dialog closes.
CKrb4EditDomainRealmList::CKrb4EditDomainRealmList(const QString& entry, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CKrb4EditDomainRealmList>())
{
    m_ui->setupUi(this);
    new UpperCaseTyping(m_ui->realmEdit);
    if (!hasSeparator(entry)) {
        tavro::ShowErrorBox(tr("This is a defective entry in file"), krbRealmConPath, tr("Error"));
        m_domain = entry;
    } else {
        // Words rather than single blanks: a line may part its domain and realm with a tab or several blanks.
        const QStringList words = wordsOf(entry);
        // value() gives an empty text for a word that is not there, where indexing would be out of
        // range. A line of one word and a trailing blank thus opens with an empty realm, which OK
        // refuses until it is filled in.
        m_domain = words.value(0);
        m_realm = words.value(1);
    }
    m_ui->domainEdit->setText(m_domain);
    m_ui->realmEdit->setText(m_realm);

    connect(m_ui->domainEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_domain = text; });
    connect(m_ui->realmEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_realm = text; });
    connect(m_ui->okButton, &QPushButton::clicked, this, &CKrb4EditDomainRealmList::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CKrb4EditDomainRealmList::reject);
}

CKrb4EditDomainRealmList::~CKrb4EditDomainRealmList() = default;

void CKrb4EditDomainRealmList::accept()
{
    // The members are trimmed in place, so entry() joins them with exactly one blank.
    if (checkEntryFields(&m_domain, &m_realm, tr("OnOK::Both Domain-Host and Realm fields must be filled in!"), this))
        QDialog::accept();
}
