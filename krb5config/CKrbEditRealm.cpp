// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrbEditRealm.h"

#include "ui_CKrbEditRealm.h"

// Sets up the form for a realm name and hands its widgets to the shared name dialog, with the
// upper-case flag switched on.
CKrbEditRealm::CKrbEditRealm(const QString& text, QWidget* parent)
    : CKrbNameDialog(text, parent), m_ui(std::make_unique<Ui::CKrbEditRealm>())
{
    m_ui->setupUi(this);
    bindForm(m_ui->realmEdit, m_ui->okButton, m_ui->cancelButton, true, tr("OnOK::The Realm field must be filled in!"),
             tr("Tavro"));
}

CKrbEditRealm::~CKrbEditRealm() = default;
