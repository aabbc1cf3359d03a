// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/CKrbNameDialog.h"

#include <memory>

namespace Ui {
class CKrbEditRealm;
}

/// The dialog that asks for the new name of a realm ("Edit Kerberos Realm"). Letters are forced to upper case.
class CKrbEditRealm : public CKrbNameDialog
{
    Q_OBJECT

public:
    /// `text` is the name to start from.
    explicit CKrbEditRealm(const QString& text, QWidget* parent = nullptr);
    ~CKrbEditRealm() override;

private:
    std::unique_ptr<Ui::CKrbEditRealm> m_ui;
};
