// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertyPage.h"

#include <memory>

namespace Ui {
class CKrb4DomainRealmMaintenance;
}

/**
 * "Domain-Host/Realm Maintenance", the Kerberos 4 page of KRBREALM.CON (krbRealmConPath): one list entry per
 * mapping line, a domain or host name and its realm, in file order. The page reads the file when it is created
 * and writes it on Apply.
 */
class CKrb4DomainRealmMaintenance : public CTavroPropertyPage
{
    Q_OBJECT

public:
    explicit CKrb4DomainRealmMaintenance(QWidget* parent = nullptr);
    ~CKrb4DomainRealmMaintenance() override;

    /// Writes KRBREALM.CON. False, after saying why, when it could not be written: the file is as it was and the
    /// list keeps the edits.
    bool onApply() override;

protected:
    void onInitDialog() override;
    /// The warning about defective lines found on reading.
    void onFirstMessage() override;

private:
    void onButtonDomainRealmAdd();
    void onButtonDomainRealmEdit();
    void onButtonDomainRealmRemove();
    void onButtonDomainRealmHelp();
    void enableEntryButtons(bool enabled);

    std::unique_ptr<Ui::CKrb4DomainRealmMaintenance> m_ui;
    int m_defectiveCount = 0;
};
