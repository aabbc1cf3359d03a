// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrbEditHostServer.h"

#include "ui_CKrbEditHostServer.h"

// Sets up the form for a KDC host name and hands its widgets to the shared name dialog, which here
// leaves letter case alone.
CKrbEditHostServer::CKrbEditHostServer(const QString& text, QWidget* parent)
    : CKrbNameDialog(text, parent), m_ui(std::make_unique<Ui::CKrbEditHostServer>())
{
    m_ui->setupUi(this);
    bindForm(m_ui->serverEdit, m_ui->okButton, m_ui->cancelButton, false,
             tr("OnOK::The Server field must be filled in!"), tr("Error"));
}

CKrbEditHostServer::~CKrbEditHostServer() = default;
