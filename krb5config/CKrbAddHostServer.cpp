// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrbAddHostServer.h"

#include "ui_CKrbAddHostServer.h"

CKrbAddHostServer::CKrbAddHostServer(QWidget* parent)
    : CKrbNameDialog(QString(), parent), m_ui(std::make_unique<Ui::CKrbAddHostServer>())
{
    m_ui->setupUi(this);
    // Needs the widgets that setupUi has just created. The flag is false here, where CKrbAddRealm
    // passes true for its upper-case names.
    bindForm(m_ui->serverEdit, m_ui->okButton, m_ui->cancelButton, false,
             tr("OnOK:: Server Hosting a KDC must be filled in!"), tr("Error"));
}

CKrbAddHostServer::~CKrbAddHostServer() = default;
