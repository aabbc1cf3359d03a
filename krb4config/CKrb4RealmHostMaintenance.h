// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertyPage.h"

#include <memory>

namespace Ui {
class CKrb4RealmHostMaintenance;
}

/**
 * "Realm/Host Maintenance", the Kerberos 4 page of the host lines of KRB.CON (krbConPath): one list entry per
 * host line, in file order, and the "Use DNS KDC Lookup" option. The page reads the file when it is created and
 * writes it on Apply, its first line kept. After each change it refills the default realm page's realm box and
 * looks up that page's KDC text in the file as last saved.
 */
class CKrb4RealmHostMaintenance : public CTavroPropertyPage
{
    Q_OBJECT

public:
    explicit CKrb4RealmHostMaintenance(QWidget* parent = nullptr);
    ~CKrb4RealmHostMaintenance() override;

    /// Writes KRB.CON. False, after saying why, when it could not be written: the file is as it was and the list
    /// keeps the edits.
    bool onApply() override;

protected:
    void onInitDialog() override;
    /// The warning about defective lines found on reading.
    void onFirstMessage() override;

private:
    void onButtonRealmHostAdd();
    void onButtonRealmHostEdit();
    void onButtonRealmHostRemove();
    void onButtonRealmHostHelp();
    void onDnsKdcLookupClicked(bool checked);
    /// Refills realmComboBox from the realms of the list and sets kdcHostText to the default realm's first host
    /// in KRB.CON.
    void refreshDefaultRealmInfo();
    void enableEntryButtons(bool enabled);

    std::unique_ptr<Ui::CKrb4RealmHostMaintenance> m_ui;
    bool m_dns = false;
    int m_defectiveCount = 0;
};
