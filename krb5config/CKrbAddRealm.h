// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/CKrbNameDialog.h"

#include <memory>

namespace Ui {
class CKrbAddRealm;
}

/// The dialog that asks for the name of a realm to add ("Add a Kerberos Realm"). Letters are forced to upper case.
class CKrbAddRealm : public CKrbNameDialog
{
    Q_OBJECT

public:
    explicit CKrbAddRealm(QWidget* parent = nullptr);
    ~CKrbAddRealm() override;

private:
    std::unique_ptr<Ui::CKrbAddRealm> m_ui;
};
