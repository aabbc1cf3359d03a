// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/CKrbNameDialog.h"

#include <memory>

namespace Ui {
class CKrbAddHostServer;
}

/// The dialog that asks for the host name of a KDC to add to a realm ("Add a Kerberos Host Server").
class CKrbAddHostServer : public CKrbNameDialog
{
    Q_OBJECT

public:
    explicit CKrbAddHostServer(QWidget* parent = nullptr);
    ~CKrbAddHostServer() override;

private:
    std::unique_ptr<Ui::CKrbAddHostServer> m_ui;
};
