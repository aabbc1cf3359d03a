// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrbAddRealm.h"

#include "ui_CKrbAddRealm.h"

CKrbAddRealm::CKrbAddRealm(QWidget* parent)
    : CKrbNameDialog(QString(), parent), m_ui(std::make_unique<Ui::CKrbAddRealm>())
{
    m_ui->setupUi(this);
    bindForm(m_ui->realmEdit, m_ui->okButton, m_ui->cancelButton, true, tr("OnOK:: Kerberos Realm must be filled in!"),
             tr("Tavro"));
}

// Defined here, where the generated Ui class is complete, because the unique_ptr must be able to
// delete it.
CKrbAddRealm::~CKrbAddRealm() = default;
