// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/CKrb4AddToRealmHostList.h"

#include "krb4config/Krb4EntryList.h"
#include "krb4config/UpperCaseTyping.h"

#include "ui_CKrb4AddToRealmHostList.h"

// Mirrors the realm, the host and the radio button choice into members, from which entry() builds
// the host line. OK goes through accept(), so a caller that sees Accepted gets checked fields.
CKrb4AddToRealmHostList::CKrb4AddToRealmHostList(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CKrb4AddToRealmHostList>())
{
    m_ui->setupUi(this);
    new UpperCaseTyping(m_ui->realmEdit);
    // Set before toggled is connected, so the slot does not run for it; m_adminServer starts as
    // true to agree with this choice.
    m_ui->adminServerRadioButton->setChecked(true);
    connect(m_ui->realmEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_realm = text; });
    connect(m_ui->hostEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_host = text; });
    connect(m_ui->adminServerRadioButton, &QRadioButton::toggled, this, [this](bool on) { m_adminServer = on; });
    connect(m_ui->okButton, &QPushButton::clicked, this, &CKrb4AddToRealmHostList::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &CKrb4AddToRealmHostList::reject);
}

CKrb4AddToRealmHostList::~CKrb4AddToRealmHostList() = default;

QString CKrb4AddToRealmHostList::entry() const
{
    // Realm EXAMPLE.ORG and host kdc1 give "EXAMPLE.ORG kdc1 admin server", or "EXAMPLE.ORG kdc1"
    // without the administration server.
    return m_realm + QLatin1Char(' ') + m_host + (m_adminServer ? QStringLiteral(" admin server") : QString());
}

void CKrb4AddToRealmHostList::accept()
{
    if (tavro::krb4pages::checkEntryFields(&m_realm, &m_host, tr("OnOK::Both Realm and Host fields must be filled in!"),
                                           this))
        QDialog::accept();
}
