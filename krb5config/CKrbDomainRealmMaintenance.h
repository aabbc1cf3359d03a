// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertyPage.h"

#include <memory>

namespace Ui {
class CKrbDomainRealmMaintenance;
}

/**
 * "DNS / Realm Mapping": the [domain_realm] section of the Kerberos 5 configuration, one sorted list entry per
 * value ("domain realm"; a domain with two values has two entries). Each change goes into profileHandle at once;
 * Apply saves the profile through the program's writer and then writes KRBREALM.CON (krbRealmConPath) from the
 * list; Cancel throws away every unsaved change of profileHandle. The entries are edited with the dialogs of the
 * Kerberos 4 domain/realm page.
 */
class CKrbDomainRealmMaintenance : public CTavroPropertyPage
{
    Q_OBJECT

public:
    explicit CKrbDomainRealmMaintenance(QWidget* parent = nullptr);
    ~CKrbDomainRealmMaintenance() override;

    /// Saves profileHandle, then writes KRBREALM.CON. False, after saying why, when either failed: the page stays
    /// with its edits, and KRBREALM.CON is left as it was (not written at all when the save failed).
    bool onApply() override;
    /// Reopens profileHandle from its file, which throws away the unsaved changes of every page.
    void onCancel() override;

protected:
    void onInitDialog() override;
    /// The warning about a mapping that the file holds twice.
    void onFirstMessage() override;

private:
    void onButtonHostAdd();
    void onButtonHostEdit();
    void onButtonHostRemove();
    /// Puts an entry where the list's order puts it and returns its row.
    int insertSorted(const QByteArray& entry);
    void enableEntryButtons(bool enabled);

    std::unique_ptr<Ui::CKrbDomainRealmMaintenance> m_ui;
    bool m_duplicateFound = false;
};
