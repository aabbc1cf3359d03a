// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertySheet.h"

class CKrbConfigOptions;

/**
 * "Kerberos Properties": the machine's Kerberos configuration in one modal sheet. The default realm and ticket
 * lifetime pages always; then the realm and domain mapping pages of Kerberos 5, or of Kerberos 4 where only that
 * library is there. While the sheet exists, krbPropertiesOpen is 1.
 */
class CKrbProperties : public CTavroPropertySheet
{
    Q_OBJECT

public:
    explicit CKrbProperties(const QString& caption, QWidget* parent = nullptr);
    ~CKrbProperties() override;

    CKrbConfigOptions* defaultRealmPage() const { return m_configOptions; }

protected:
    void onHelp() override;

private:
    CKrbConfigOptions* m_configOptions = nullptr;
};
