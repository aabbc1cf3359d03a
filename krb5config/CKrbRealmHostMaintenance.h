// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/CTavroPropertyPage.h"

#include <QString>

#include <memory>

class QListWidget;

namespace Ui {
class CKrbRealmHostMaintenance;
}

/**
 * The "Realm / Server Mapping" page of the Kerberos properties sheet: the realms of the Kerberos 5 configuration
 * ([realms] subsections), the KDC hosts of the selected realm (its kdc relations, in order, reordered by
 * dragging), which of them is the realm's admin server (admin_server), and libdefaults dns_lookup_kdc.
 *
 * Every button edits profileHandle at once; Apply saves it through the program's writer and then regenerates
 * KRB.CON from it, and Cancel throws the unsaved edits away. After a change of the realms the default realm
 * page's realm box is refilled (ResetDefaultRealmComboBox).
 *
 * The handlers are public so that the sheet and tests can run them as the buttons do.
 */
class CKrbRealmHostMaintenance : public CTavroPropertyPage
{
    Q_OBJECT

public:
    explicit CKrbRealmHostMaintenance(QWidget* parent = nullptr);
    ~CKrbRealmHostMaintenance() override;

    /// Saves profileHandle and regenerates KRB.CON; false (the sheet stays open) when either fails.
    bool onApply() override;
    /// Throws the unsaved edits of profileHandle away and reads the file again.
    void onCancel() override;

    /// Fills the KDC list with the kdc relations of the selected realm, marking the admin server.
    void onSelchangeListKdcRealm();
    /// Sets the KDC buttons for the selected KDC entry.
    void onSelchangeListKdcHost();
    /// The realm list has the focus: the admin buttons are of no use.
    void onSetfocusListKdcRealm();
    /// Insert realm: asks for the name, then for its first KDC; without one the new realm goes again.
    void onButtonRealmHostAdd();
    /// Remove realm, after a question, with all its relations.
    void onButtonRealmHostRemove();
    /// Rename realm (also a double click on a realm).
    void onButtonRealmHostEdit();
    /// Insert KDC: appends a kdc relation to the selected realm. True when one was added.
    bool onButtonKdchostAdd();
    /// Edit KDC (also a double click on a KDC): renames the host in its kdc (and admin_server) relation.
    void onButtonKdchostEdit();
    /// Remove KDC, after a question: its kdc relation and, for the admin entry, its admin_server relation.
    void onButtonKdchostRemove();
    /// Make Admin: the selected KDC becomes the realm's only admin_server.
    void onButtonAdminserver();
    /// Remove Admin: the realm has no admin_server any more.
    void onButtonRemoveAdminserver();
    /// "Use DNS KDC Lookup" clicked: writes dns_lookup_kdc true or false.
    void onCheckDnsKdcLookup();

    /// The realm list and the KDC list (a CTavroDragListBox), for the sheet's tests.
    QListWidget* realmList() const;
    QListWidget* kdcList() const;

protected:
    void onInitDialog() override;
    void onFirstMessage() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Regenerates KRB.CON from profileHandle; false after a failure (reported).
    bool writeKrbCon();
    /// Gives the realm list the focus, with what that does to the admin buttons at once.
    void focusRealmList();
    void focusKdcList();
    /// Sets Remove realm and Rename realm for the number of realms.
    void enableRealmButtons();
    /// The text of the selected entry of a list; empty when none is selected.
    static QString selectedText(const QListWidget* list);
    /// Selects an entry without announcing it as the user's choice.
    static void selectRow(QListWidget* list, int row);

    std::unique_ptr<Ui::CKrbRealmHostMaintenance> m_ui;
    /// Host of the entry shown as admin server, and that entry's text (host, a blank and "admin_server").
    QString m_adminHost;
    QString m_adminEntry;
    int m_dnsLookup = 0;
    bool m_starting = true;
};
