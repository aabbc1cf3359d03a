// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/CKrbNameDialog.h"

#include <memory>

namespace Ui {
class CKrbEditHostServer;
}

/// The dialog that asks for the new host name of a KDC ("Edit a Kerberos Server").
class CKrbEditHostServer : public CKrbNameDialog
{
    Q_OBJECT

public:
    /// `text` is the name to start from.
    explicit CKrbEditHostServer(const QString& text, QWidget* parent = nullptr);
    ~CKrbEditHostServer() override;

private:
    std::unique_ptr<Ui::CKrbEditHostServer> m_ui;
};
