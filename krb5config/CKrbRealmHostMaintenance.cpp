// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrbRealmHostMaintenance.h"

#include "ui_CKrbRealmHostMaintenance.h"

#include "app/SharedProfile.h"
#include "krb4config/Krb4ConfigFiles.h"
#include "krb5config/CKrbAddHostServer.h"
#include "krb5config/CKrbAddRealm.h"
#include "krb5config/CKrbEditHostServer.h"
#include "krb5config/CKrbEditRealm.h"
#include "krb5config/CTavroDragListBox.h"
#include "krb5config/KrbConfigState.h"
#include "krb5config/SheetProfile.h"
#include "platform/ListBoxes.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <QEvent>
#include <QSignalBlocker>

using namespace tavro::sheet;
using tavro::MessageAnswer;
using tavro::MessageButtons;
using tavro::MessageIcon;

namespace {

/// The word after the host that marks the realm's admin server in the KDC list.
const QString kAdminMark = QStringLiteral("admin_server");
/// Boxes raised as the framework's own carry the application's name.
const QString kFrameworkCaption = QStringLiteral("Tavro32");

/// The host of a KDC entry: its text up to the first blank.
QString hostOf(const QString& entry)
{
    // A section index past the first blank is not needed: without a blank, section() returns the
    // whole text, so plain and marked entries go through the same call. "kdc1.example.com
    // admin_server" gives "kdc1.example.com". Profile values must come from here, because the mark
    // exists only in the text of the list.
    return entry.section(QLatin1Char(' '), 0, 0);
}

/// What follows the host in a KDC entry (the admin mark), empty when nothing does.
QString suffixOf(const QString& entry)
{
    // For "kdc1 admin_server" the blank is at 4 and mid(5) gives "admin_server". Edit and Remove
    // take a non-empty result as the sign that the admin_server relation has to change along with
    // the kdc one.
    const qsizetype blank = entry.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : entry.mid(blank + 1);
}

// Judges by the list text alone and does not ask the profile, so the mark has to be kept in step
// with admin_server by the handlers that write it.
bool isAdminEntry(const QString& entry)
{
    return entry.contains(kAdminMark);
}

/// Adds `text` to the realm list in its place (the list is kept in order, letter case ignored); its row.
int addSorted(QListWidget* list, const QString& text)
{
    // The row is worked out before the insertion and is also the new entry's row afterwards, so
    // callers can hand the result straight to selectRow.
    const int row = tavro::sortedRow(list, text);
    list->insertItem(row, text);
    return row;
}

/// The host of a kdc or admin_server value for KRB.CON: the port suffix goes.
QByteArray withoutPort(const QByteArray& value)
{
    // "kdc1.example.com:88" becomes "kdc1.example.com"; a value without a colon comes back
    // unchanged. writeKrbCon strips kdc and admin_server values alike, so two relations that
    // differ only in the port still count as the same host there.
    const qsizetype colon = value.indexOf(':');
    return colon < 0 ? value : value.left(colon);
}

} // namespace

CKrbRealmHostMaintenance::CKrbRealmHostMaintenance(QWidget* parent)
    : CTavroPropertyPage(tr("Realm / Server Mapping"), parent), m_ui(std::make_unique<Ui::CKrbRealmHostMaintenance>())
{
    // Has to come first: it creates the widgets that the rest of the constructor reaches through
    // m_ui.
    m_ui->setupUi(this);
    m_ui->realmListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ui->kdcListBox->setOwner(this, m_ui->realmListBox);
    // Focus changes of the realm list arrive in eventFilter, which turns the admin buttons off.
    m_ui->realmListBox->installEventFilter(this);
    tavro::keepSelectionOnEmptyClick(m_ui->realmListBox);
    tavro::keepSelectionOnEmptyClick(m_ui->kdcListBox);

    // Only the user's own choices reach the handlers: the page selects and fills the lists with their signals
    // blocked, as a list box tells its page only of what the user did.
    connect(m_ui->realmListBox, &QListWidget::itemSelectionChanged, this,
            &CKrbRealmHostMaintenance::onSelchangeListKdcRealm);
    // The double-clicked item is not passed on; the handler takes its row from the selection, just
    // as it does for the Rename button.
    connect(m_ui->realmListBox, &QListWidget::itemDoubleClicked, this,
            &CKrbRealmHostMaintenance::onButtonRealmHostEdit);
    connect(m_ui->kdcListBox, &QListWidget::itemSelectionChanged, this,
            &CKrbRealmHostMaintenance::onSelchangeListKdcHost);
    connect(m_ui->kdcListBox, &QListWidget::itemDoubleClicked, this, &CKrbRealmHostMaintenance::onButtonKdchostEdit);
    // The selection follows the moved entry, and so do the buttons.
    connect(m_ui->kdcListBox, &CTavroDragListBox::entryMoved, this, &CKrbRealmHostMaintenance::onSelchangeListKdcHost);
    connect(m_ui->insertRealmButton, &QPushButton::clicked, this, &CKrbRealmHostMaintenance::onButtonRealmHostAdd);
    connect(m_ui->removeRealmButton, &QPushButton::clicked, this, &CKrbRealmHostMaintenance::onButtonRealmHostRemove);
    connect(m_ui->renameRealmButton, &QPushButton::clicked, this, &CKrbRealmHostMaintenance::onButtonRealmHostEdit);
    // The result matters only to onButtonRealmHostAdd, which calls the handler directly; a click
    // discards it.
    connect(m_ui->insertKdcButton, &QPushButton::clicked, this, [this] { onButtonKdchostAdd(); });
    connect(m_ui->removeKdcButton, &QPushButton::clicked, this, &CKrbRealmHostMaintenance::onButtonKdchostRemove);
    connect(m_ui->editKdcButton, &QPushButton::clicked, this, &CKrbRealmHostMaintenance::onButtonKdchostEdit);
    connect(m_ui->makeAdminButton, &QPushButton::clicked, this, &CKrbRealmHostMaintenance::onButtonAdminserver);
    connect(m_ui->removeAdminButton, &QPushButton::clicked, this, &CKrbRealmHostMaintenance::onButtonRemoveAdminserver);
    // The signal is clicked, not toggled: setChecked in onInitDialog does not emit clicked, so
    // loading the page does not write dns_lookup_kdc back to the profile.
    connect(m_ui->dnsKdcLookupCheckBox, &QCheckBox::clicked, this, &CKrbRealmHostMaintenance::onCheckDnsKdcLookup);
}

// Defined here because deleting the Ui object through unique_ptr needs its complete type, which
// the header only declares.
CKrbRealmHostMaintenance::~CKrbRealmHostMaintenance() = default;

QListWidget* CKrbRealmHostMaintenance::realmList() const
{
    return m_ui->realmListBox;
}

QListWidget* CKrbRealmHostMaintenance::kdcList() const
{
    return m_ui->kdcListBox;
}

QString CKrbRealmHostMaintenance::selectedText(const QListWidget* list)
{
    // The list can be empty, and constFirst() must not be called then. Callers treat the empty
    // string as "nothing selected" and stop.
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.constFirst()->text();
}

void CKrbRealmHostMaintenance::selectRow(QListWidget* list, int row)
{
    // With the signals blocked, itemSelectionChanged does not run the page's handlers. A caller
    // that needs the KDC list refilled or the buttons updated must therefore call the matching
    // onSelchange handler itself.
    const QSignalBlocker blocker(list);
    // Callers may pass a row that does not exist: row 0 of an empty list, or -1 after the only
    // entry was removed. Both leave the list without a selection.
    if (row < 0 || row >= list->count()) {
        list->clearSelection();
        return;
    }
    list->setCurrentRow(row);
}

void CKrbRealmHostMaintenance::focusRealmList()
{
    m_ui->realmListBox->setFocus();
    // A window that is not active gets no focus event; the buttons must follow all the same.
    onSetfocusListKdcRealm();
}

void CKrbRealmHostMaintenance::focusKdcList()
{
    m_ui->kdcListBox->setFocus();
}

bool CKrbRealmHostMaintenance::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed, not consumed: it goes on to the base class whether or not it
    // matched.
    if (watched == m_ui->realmListBox && event->type() == QEvent::FocusIn)
        onSetfocusListKdcRealm();
    return CTavroPropertyPage::eventFilter(watched, event);
}

void CKrbRealmHostMaintenance::enableRealmButtons()
{
    // Remove needs a second realm so that one is left afterwards, while Rename needs just one.
    // With a single realm, Rename is on and Remove is off.
    const int realms = m_ui->realmListBox->count();
    m_ui->renameRealmButton->setEnabled(realms > 0);
    m_ui->removeRealmButton->setEnabled(realms > 1);
}

void CKrbRealmHostMaintenance::onInitDialog()
{
    QString reason;
    // The return value is not looked at here. A profile that did not open shows up in the code of
    // the next call, and the reason collected here becomes the detail of that message.
    OpenProfileHandle(&reason);
    QList<QByteArray> realms;
    // A "no relation" code is no failure: a configuration without realms is a valid start, and the
    // page then opens with an empty realm list.
    const long code = profileSubsections({"realms"}, &realms);
    if (code != 0 && !isNoRelation(code)) {
        tavro::MessageRequest request;
        request.text = saveErrorMessage("OnInitDialog", 20);
        request.caption = tr("Tavro");
        request.icon = MessageIcon::Error;
        request.owner = this;
        request.detail = reason;
        request.detailShown = !reason.isEmpty();
        tavro::showMessage(request);
        // Empty lists: nothing to remove, rename or edit.
        enableRealmButtons();
        m_ui->removeKdcButton->setEnabled(false);
        m_ui->editKdcButton->setEnabled(false);
        return;
    }
    {
        // Without the blocker, filling the list could run onSelchangeListKdcRealm before the page
        // is set up.
        const QSignalBlocker blocker(m_ui->realmListBox);
        for (const QByteArray& realm : std::as_const(realms))
            addSorted(m_ui->realmListBox, fromProfile(realm));
    }

    // Kept beside the check box because writeKrbCon reads this member; it has to be right even if
    // the user never touches the box.
    m_dnsLookup = dnsKdcLookup() ? 1 : 0;
    m_ui->dnsKdcLookupCheckBox->setChecked(m_dnsLookup != 0);

    // This selection is silent, so the KDC list is not filled by it. onFirstMessage does that
    // later, which is why the two KDC buttons are set from the list's count at this point.
    selectRow(m_ui->realmListBox, 0);
    enableRealmButtons();
    const bool kdcs = m_ui->kdcListBox->count() > 0;
    m_ui->removeKdcButton->setEnabled(kdcs);
    m_ui->editKdcButton->setEnabled(kdcs);
}

void CKrbRealmHostMaintenance::onFirstMessage()
{
    if (!m_starting)
        return;
    // Cleared before the handler runs: the handler can raise an error box, and a further call
    // arriving meanwhile must not start it again.
    m_starting = false;
    onSelchangeListKdcRealm();
}

void CKrbRealmHostMaintenance::onSelchangeListKdcRealm()
{
    CTavroDragListBox* kdcs = m_ui->kdcListBox;
    const QString realm = selectedText(m_ui->realmListBox);
    if (realm.isEmpty()) {
        // The last realm went: its KDCs must not stay on show as if they belonged to nothing.
        const QSignalBlocker blocker(kdcs);
        kdcs->clear();
        m_adminHost.clear();
        m_adminEntry.clear();
        ResetDefaultRealmComboBox();
        m_ui->removeKdcButton->setEnabled(false);
        m_ui->editKdcButton->setEnabled(false);
        return;
    }
    // The byte array has to outlive the profile calls below, since they are given its constData()
    // pointer.
    const QByteArray name = toProfile(realm);
    QList<QByteArray> values;
    // A realm without any kdc relation gives a "no relation" code; that passes as an empty list
    // and is handled below.
    long code = profileValues({"realms", name.constData(), "kdc"}, &values);
    if (code != 0 && !isNoRelation(code)) {
        tavro::showMessage(saveErrorMessage("OnSelchangeListKdcRealm", 20), tr("Error"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return;
    }
    {
        const QSignalBlocker blocker(kdcs);
        kdcs->clear();
    }
    if (values.isEmpty()) {
        m_ui->insertRealmButton->setEnabled(true);
        m_ui->removeRealmButton->setEnabled(false);
        m_ui->renameRealmButton->setEnabled(false);
    } else {
        QList<QByteArray> admins;
        code = profileValues({"realms", name.constData(), "admin_server"}, &admins);
        if (code != 0 && !isNoRelation(code)) {
            tavro::showMessage(saveErrorMessage("OnSelchangeListKdcRealm", 24), tr("Error"), MessageIcon::Error,
                               MessageButtons::Ok, this);
            return;
        }
        // A realm without KDCs disables Remove and Rename; one with KDCs has them back.
        enableRealmButtons();
        m_adminHost.clear();
        m_adminEntry.clear();
        // Stays in force to the end of this branch, so adding the entries does not reach
        // onSelchangeListKdcHost.
        const QSignalBlocker blocker(kdcs);
        for (const QByteArray& value : std::as_const(values)) {
            QString entry = fromProfile(value);
            // Only the realm's first admin_server counts, and only where it names a kdc value exactly.
            if (!admins.isEmpty() && admins.constFirst() == value) {
                // With kdc values "a.example.com:88" and "b.example.com" and admin_server
                // "a.example.com:88", the list shows "a.example.com:88 admin_server" and
                // "b.example.com". An admin_server of "a.example.com" would mark neither, because
                // the port is part of the comparison. m_adminHost keeps the unmarked text so that
                // the mark can be taken off later.
                m_adminHost = entry;
                entry += QLatin1Char(' ') + kAdminMark;
                m_adminEntry = entry;
            }
            kdcs->addItem(entry);
        }
    }
    ResetDefaultRealmComboBox();
    // The refilled list has no chosen entry yet; choosing one brings these buttons back through
    // onSelchangeListKdcHost.
    m_ui->removeKdcButton->setEnabled(false);
    m_ui->editKdcButton->setEnabled(false);
}

void CKrbRealmHostMaintenance::onSelchangeListKdcHost()
{
    const QListWidget* kdcs = m_ui->kdcListBox;
    if (tavro::selectedRow(kdcs) < 0) {
        // Nothing to act on: the buttons would do nothing.
        m_ui->makeAdminButton->setEnabled(false);
        m_ui->removeAdminButton->setEnabled(false);
        m_ui->removeKdcButton->setEnabled(false);
        m_ui->editKdcButton->setEnabled(false);
        return;
    }
    const bool admin = isAdminEntry(selectedText(kdcs));
    m_ui->makeAdminButton->setEnabled(!admin);
    m_ui->removeAdminButton->setEnabled(admin);
    // Only ever switches the button on. With a single KDC the state set by the caller stands, and
    // onButtonKdchostRemove relies on that: it disables the button at one entry and calls this
    // handler afterwards.
    if (kdcs->count() > 1)
        m_ui->removeKdcButton->setEnabled(true);
    m_ui->editKdcButton->setEnabled(true);
}

void CKrbRealmHostMaintenance::onSetfocusListKdcRealm()
{
    m_ui->makeAdminButton->setEnabled(false);
    m_ui->removeAdminButton->setEnabled(false);
}

void CKrbRealmHostMaintenance::onButtonRealmHostAdd()
{
    QListWidget* realms = m_ui->realmListBox;
    focusRealmList();
    CKrbAddRealm dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        QString reason;
        OpenProfileHandle(&reason);
        const QString realm = dialog.text();
        // Letter case is ignored, so "example.com" is refused when "EXAMPLE.COM" is listed.
        // Nothing has been written at this point, so returning leaves profile and list as they
        // were.
        if (tavro::findEntryIgnoringCase(realms, realm) >= 0) {
            tavro::showMessage(tr("We can't have duplicate Realms!\nYour entry was not saved to list."), tr("Tavro"),
                               MessageIcon::Warning, MessageButtons::Ok, this);
            return;
        }
        const QByteArray name = toProfile(realm);
        // No value is given, because a realm is a section holding relations and not a relation
        // itself.
        if (profileAdd({"realms", name.constData()}, nullptr) != 0) {
            tavro::showMessage(saveErrorMessage("OnButtonRealmHostAdd", 24), tr("Tavro"), MessageIcon::Error,
                               MessageButtons::Ok, this);
            return;
        }
        // The new realm must be selected before onButtonKdchostAdd runs, since that handler takes
        // its realm from the selection.
        selectRow(realms, addSorted(realms, realm));
        tavro::showMessage(tr("You must now add a Kerberos Host Server or Realm you just added will be removed!!!"),
                           tr("Tavro"), MessageIcon::Information, MessageButtons::Ok, this);
        {
            // The silent selection above left the previous realm's KDCs on show. They have to go
            // before the next dialog: onButtonKdchostAdd checks for duplicates against this list
            // and would refuse a host that belongs only to the other realm.
            const QSignalBlocker blocker(m_ui->kdcListBox);
            m_ui->kdcListBox->clear();
        }
        // False covers a cancelled dialog, a duplicate host and a failed write. In each case the
        // realm would be left without a KDC, so its section is taken out again; a null new name
        // means removal.
        if (!onButtonKdchostAdd()) {
            if (profileRename({"realms", name.constData()}, nullptr) != 0) {
                tavro::showMessage(saveErrorMessage("OnButtonRealmHostRemove", 28), tr("Tavro"), MessageIcon::Error,
                                   MessageButtons::Ok, this);
                return;
            }
            {
                const QSignalBlocker blocker(realms);
                // takeItem hands ownership of the item to the caller, so it has to be deleted
                // here. The selected row is still that of the new realm.
                delete realms->takeItem(tavro::selectedRow(realms));
            }
            selectRow(realms, 0);
        }
        // Needed on both paths, because the selections made above were silent: it shows the KDCs
        // of the new realm, or those of the first realm when the new one was withdrawn.
        onSelchangeListKdcRealm();
        setModified();
    }
    if (realms->count() > 1) {
        m_ui->removeRealmButton->setEnabled(true);
        m_ui->renameRealmButton->setEnabled(true);
    } else {
        m_ui->removeRealmButton->setEnabled(false);
    }
}

void CKrbRealmHostMaintenance::onButtonRealmHostRemove()
{
    QListWidget* realms = m_ui->realmListBox;
    focusRealmList();
    const int row = tavro::selectedRow(realms);
    if (row < 0)
        return;
    // A copy of the text, as the item itself is deleted further down.
    const QString realm = realms->item(row)->text();
    if (tavro::showMessage(
            tr("Your about to remove a Realm, \"%1\", and all it's dependents from the list!\n\nContinue?").arg(realm),
            kFrameworkCaption, MessageIcon::Question, MessageButtons::YesNo, this) != MessageAnswer::Yes)
        return;
    const QByteArray name = toProfile(realm);
    // The profile is changed before the list, so after a failure the realm is still shown and
    // still there.
    if (profileRename({"realms", name.constData()}, nullptr) != 0) {
        tavro::showMessage(saveErrorMessage("OnButtonRealmHostRemove", 20), tr("Tavro"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return;
    }
    {
        const QSignalBlocker blocker(realms);
        delete realms->takeItem(row);
    }
    // The entry that moved up into the gap is selected, or the one above if the last row went. Of
    // three realms, removing row 2 leaves a count of 2, so row 1 is chosen; removing the only
    // realm gives -1, which clears the selection.
    selectRow(realms, row < realms->count() ? row : row - 1);
    setModified();
    // With no realm left, onSelchangeListKdcRealm returns early without touching the realm
    // buttons, so Rename is switched off here and Remove below.
    if (realms->count() == 0)
        m_ui->renameRealmButton->setEnabled(false);
    onSelchangeListKdcRealm();
    if (realms->count() <= 1)
        m_ui->removeRealmButton->setEnabled(false);
}

void CKrbRealmHostMaintenance::onButtonRealmHostEdit()
{
    QListWidget* realms = m_ui->realmListBox;
    const int row = tavro::selectedRow(realms);
    if (row < 0)
        return;
    const QString old = realms->item(row)->text();
    focusKdcList();
    CKrbEditRealm dialog(old, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString realm = dialog.text();
    // The first test lets a rename that changes only letter case through, such as "example.com" to
    // "EXAMPLE.COM"; otherwise the entry would be found as its own duplicate.
    if (QString::compare(realm, old, Qt::CaseInsensitive) != 0 && tavro::findEntryIgnoringCase(realms, realm) >= 0) {
        tavro::showMessage(tr("We can't have duplicate Realms!\nYour entry was not saved to list."), tr("Tavro"),
                           MessageIcon::Warning, MessageButtons::Ok, this);
        return;
    }
    const QByteArray oldName = toProfile(old);
    const QByteArray newName = toProfile(realm);
    // The section is renamed as a whole and its relations stay in it, so the KDC list on show
    // remains right and is not refilled.
    if (profileRename({"realms", oldName.constData()}, newName.constData()) != 0) {
        tavro::showMessage(saveErrorMessage("OnButtonRealmHostEdit", 24), tr("Tavro"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return;
    }
    int newRow = 0;
    {
        const QSignalBlocker blocker(realms);
        // Taken out and put in again instead of edited in place, because the new name may belong
        // at another row of the ordered list.
        delete realms->takeItem(row);
        newRow = addSorted(realms, realm);
    }
    selectRow(realms, newRow);
    ResetDefaultRealmComboBox();
    setModified();
}

bool CKrbRealmHostMaintenance::onButtonKdchostAdd()
{
    CTavroDragListBox* kdcs = m_ui->kdcListBox;
    const QString realm = selectedText(m_ui->realmListBox);
    // To onButtonRealmHostAdd, each false from this method means that the realm got no KDC.
    if (realm.isEmpty())
        return false;
    CKrbAddHostServer dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QString host = dialog.text();
    if (tavro::findEntryIgnoringCase(kdcs, host) >= 0) {
        tavro::showMessage(tr("We can't have duplicate Host Servers for the same Realm!%1\nYour entry was not saved "
                              "to list.")
                               .arg(QString(24, QLatin1Char(' '))),
                           tr("Tavro"), MessageIcon::Warning, MessageButtons::Ok, this);
        return false;
    }
    const QByteArray name = toProfile(realm);
    const QByteArray value = toProfile(host);
    // Adds one more kdc relation beside those the realm already has. The list entry is appended
    // only after this succeeds, so a refused host is not shown.
    if (profileAdd({"realms", name.constData(), "kdc"}, value.constData()) != 0) {
        tavro::showMessage(saveErrorMessage("OnButtonKdchostAdd", 24), tr("Tavro"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return false;
    }
    {
        const QSignalBlocker blocker(kdcs);
        kdcs->addItem(host);
    }
    setModified();
    if (kdcs->count() > 1) {
        selectRow(kdcs, kdcs->count() - 1);
        focusKdcList();
        // selectRow is silent, so the buttons for the new entry have to be set by an explicit
        // call.
        onSelchangeListKdcHost();
        m_ui->removeKdcButton->setEnabled(true);
    }
    if (m_ui->realmListBox->count() == 1) {
        m_ui->removeKdcButton->setEnabled(true);
        m_ui->editKdcButton->setEnabled(true);
    }
    return true;
}

void CKrbRealmHostMaintenance::onButtonKdchostEdit()
{
    CTavroDragListBox* kdcs = m_ui->kdcListBox;
    const int row = tavro::selectedRow(kdcs);
    const QString realm = selectedText(m_ui->realmListBox);
    if (row < 0 || realm.isEmpty())
        return;
    const QString text = kdcs->item(row)->text();
    focusKdcList();
    // Only the host goes into the dialog and to the profile; the mark is set aside and put back
    // afterwards. "kdc1 admin_server" splits into "kdc1" and "admin_server", and renaming to
    // "kdc2" gives the entry "kdc2 admin_server".
    const QString host = hostOf(text);
    const QString suffix = suffixOf(text);
    CKrbEditHostServer dialog(host, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString renamed = dialog.text();
    // As with realms, a change of letter case alone is not a duplicate.
    if (QString::compare(renamed, host, Qt::CaseInsensitive) != 0 && tavro::findEntryIgnoringCase(kdcs, renamed) >= 0) {
        tavro::showMessage(tr("We can't have duplicate Host Servers for the same Realm!%1\nYour entry was not saved "
                              "to list.")
                               .arg(QString(24, QLatin1Char(' '))),
                           tr("Tavro"), MessageIcon::Warning, MessageButtons::Ok, this);
        return;
    }
    {
        const QSignalBlocker blocker(kdcs);
        delete kdcs->takeItem(row);
    }
    const QByteArray name = toProfile(realm);
    const QByteArray oldValue = toProfile(host);
    const QByteArray newValue = toProfile(renamed);
    QString entry = renamed;
    if (!suffix.isEmpty()) {
        entry = renamed + QLatin1Char(' ') + suffix;
        // For the admin entry both relations must get the same new text: onSelchangeListKdcRealm
        // marks a KDC only where admin_server equals its kdc value exactly, so changing one alone
        // would lose the mark at the next refill.
        if (profileUpdate({"realms", name.constData(), "admin_server"}, oldValue.constData(), newValue.constData()) !=
            0) {
            tavro::showMessage(saveErrorMessage("OnButtonKdchostEdit", 28), tr("Tavro"), MessageIcon::Error,
                               MessageButtons::Ok, this);
            return;
        }
    }
    if (profileUpdate({"realms", name.constData(), "kdc"}, oldValue.constData(), newValue.constData()) != 0) {
        tavro::showMessage(saveErrorMessage("OnButtonKdchostEdit", 24), tr("Tavro"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return;
    }
    // The admin entry keeps being known as such under its new name, so that Make Admin on another entry still
    // finds it and takes its mark away.
    if (!suffix.isEmpty() && QString::compare(text, m_adminEntry, Qt::CaseInsensitive) == 0) {
        m_adminHost = renamed;
        m_adminEntry = entry;
    }
    {
        const QSignalBlocker blocker(kdcs);
        // Put back at its old row, since the order of the list stands for the order of the realm's
        // kdc relations.
        kdcs->insertItem(row, entry);
    }
    selectRow(kdcs, row);
    onSelchangeListKdcHost();
    setModified();
}

void CKrbRealmHostMaintenance::onButtonKdchostRemove()
{
    CTavroDragListBox* kdcs = m_ui->kdcListBox;
    const int row = tavro::selectedRow(kdcs);
    const QString realm = selectedText(m_ui->realmListBox);
    if (row < 0 || realm.isEmpty())
        return;
    const QString text = kdcs->item(row)->text();
    if (tavro::showMessage(tr("Your about to remove Server \"%1\" from the list!\n\nContinue?").arg(text),
                           kFrameworkCaption, MessageIcon::Question, MessageButtons::YesNo, this) != MessageAnswer::Yes)
        return;
    const QByteArray name = toProfile(realm);
    // The mark is cut off, as the profile value is the bare host; the full text would match no kdc
    // relation.
    const QByteArray host = toProfile(hostOf(text));
    // A null new value removes the relation that holds the old one; the realm's other kdc
    // relations stay.
    if (profileUpdate({"realms", name.constData(), "kdc"}, host.constData(), nullptr) != 0) {
        tavro::showMessage(saveErrorMessage("OnButtonKdchostRemove", 20), tr("Tavro"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return;
    }
    if (!suffixOf(text).isEmpty() &&
        profileUpdate({"realms", name.constData(), "admin_server"}, host.constData(), nullptr) != 0) {
        tavro::showMessage(saveErrorMessage("OnButtonKdchostRemove", 24), tr("Error"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return;
    }
    {
        const QSignalBlocker blocker(kdcs);
        delete kdcs->takeItem(row);
    }
    // Selects the following entry, or the one above when the last row was removed; -1 for an
    // emptied list clears the selection.
    selectRow(kdcs, row < kdcs->count() ? row : row - 1);
    setModified();
    if (kdcs->count() == 0) {
        m_ui->removeKdcButton->setEnabled(false);
        m_ui->editKdcButton->setEnabled(false);
        m_ui->makeAdminButton->setEnabled(false);
        m_ui->removeAdminButton->setEnabled(false);
    } else if (kdcs->count() == 1) {
        // A realm keeps at least one KDC as far as this button goes. The call below does not undo
        // this, because it enables Remove only for more than one entry.
        m_ui->removeKdcButton->setEnabled(false);
    }
    onSelchangeListKdcHost();
}

void CKrbRealmHostMaintenance::onButtonAdminserver()
{
    CTavroDragListBox* kdcs = m_ui->kdcListBox;
    focusKdcList();
    const int row = tavro::selectedRow(kdcs);
    const QString realm = selectedText(m_ui->realmListBox);
    if (row < 0 || realm.isEmpty())
        return;
    {
        const QSignalBlocker blocker(kdcs);
        // The former admin entry is looked up by its text, not by a stored row, since rows shift
        // when entries are dragged or removed. If it is no longer in the list, there is no mark to
        // take away.
        const int former = m_adminEntry.isEmpty() ? -1 : tavro::findEntryIgnoringCase(kdcs, m_adminEntry);
        if (former >= 0)
            kdcs->item(former)->setText(m_adminHost);
        // Read only after the old mark is gone: if the selected row was the marked one, its text
        // is now the plain host and does not get a second mark. With "a admin_server" and "b"
        // listed and row 1 selected, row 0 becomes "a" and row 1 becomes "b admin_server".
        const QString text = kdcs->item(row)->text();
        delete kdcs->takeItem(row);
        m_adminHost = text;
        m_adminEntry = text + QLatin1Char(' ') + kAdminMark;
        kdcs->insertItem(row, m_adminEntry);
    }
    selectRow(kdcs, tavro::findEntryIgnoringCase(kdcs, m_adminEntry));
    m_ui->makeAdminButton->setEnabled(false);
    m_ui->removeAdminButton->setEnabled(true);

    const QByteArray name = toProfile(realm);
    const QByteArray host = toProfile(m_adminHost);
    // Clearing first leaves the realm with a single admin_server once the new one is added. "No
    // relation" is expected here, as the realm may not have had one.
    const long cleared = profileClear({"realms", name.constData(), "admin_server"});
    if ((cleared != 0 && !isNoRelation(cleared)) ||
        profileAdd({"realms", name.constData(), "admin_server"}, host.constData()) != 0) {
        tavro::showMessage(saveErrorMessage("OnButtonAdminserver", 20), tr("Error"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return;
    }
    setModified();
}

void CKrbRealmHostMaintenance::onButtonRemoveAdminserver()
{
    CTavroDragListBox* kdcs = m_ui->kdcListBox;
    focusKdcList();
    const int row = tavro::selectedRow(kdcs);
    const QString realm = selectedText(m_ui->realmListBox);
    if (row < 0 || realm.isEmpty())
        return;
    const QByteArray name = toProfile(realm);
    // Here even "no such relation" is an error: the entry said the realm had an admin server.
    if (profileClear({"realms", name.constData(), "admin_server"}) != 0) {
        tavro::showMessage(saveErrorMessage("OnButtonRemoveAdminserver", 20), tr("Error"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return;
    }
    {
        const QSignalBlocker blocker(kdcs);
        delete kdcs->takeItem(row);
        // m_adminHost is the entry's text without the mark, so the row shows the plain host again,
        // port included.
        kdcs->insertItem(row, m_adminHost);
    }
    // From now on the remembered entry is the unmarked one. The lookup below finds the row by it,
    // and a later Make Admin that finds it as the former entry merely sets the text it already
    // has.
    m_adminEntry = m_adminHost;
    selectRow(kdcs, tavro::findEntryIgnoringCase(kdcs, m_adminEntry));
    m_ui->makeAdminButton->setEnabled(true);
    m_ui->removeAdminButton->setEnabled(false);
    setModified();
}

void CKrbRealmHostMaintenance::onCheckDnsKdcLookup()
{
    m_dnsLookup = m_ui->dnsKdcLookupCheckBox->isChecked() ? 1 : 0;
    OpenProfileHandle();
    // Cleared and then added, so that a single dns_lookup_kdc value remains whether or not one was
    // there before.
    const long cleared = profileClear({"libdefaults", "dns_lookup_kdc"});
    if ((cleared != 0 && !isNoRelation(cleared)) ||
        profileAdd({"libdefaults", "dns_lookup_kdc"}, m_dnsLookup ? "true" : "false") != 0) {
        tavro::showMessage(saveErrorMessage("OnButtonAdminserver", 20), tr("Error"), MessageIcon::Error,
                           MessageButtons::Ok, this);
        return;
    }
    setModified();
}

bool CKrbRealmHostMaintenance::onApply()
{
    // The profile goes first, and KRB.CON is left alone if that fails; otherwise it would describe
    // settings that were not saved.
    if (!saveProfileOrReport(saveErrorMessage("OnApply", 20), tr("Tavro"), this))
        return false;
    return writeKrbCon();
}

bool CKrbRealmHostMaintenance::writeKrbCon()
{
    // The first line is the default realm, followed by one line per KDC. Realm EXAMPLE.COM with
    // the admin host kdc1.example.com gives "EXAMPLE.COM kdc1.example.com admin server".
    QByteArray content = toProfile(currentDefaultRealm) + '\n';
    for (int row = 0; row < m_ui->realmListBox->count(); ++row) {
        // The realms and their order come from the list, but the KDCs are read from the profile,
        // because the KDC list shows those of the selected realm only.
        const QByteArray realm = toProfile(m_ui->realmListBox->item(row)->text());
        QList<QByteArray> kdcs;
        QList<QByteArray> admins;
        const long kdcCode = profileValues({"realms", realm.constData(), "kdc"}, &kdcs);
        const long adminCode = profileValues({"realms", realm.constData(), "admin_server"}, &admins);
        if ((kdcCode != 0 && !isNoRelation(kdcCode)) || (adminCode != 0 && !isNoRelation(adminCode)))
            tavro::showMessage(saveErrorMessage("OnApply", 24), tr("Tavro"), MessageIcon::Error, MessageButtons::Ok,
                               this);
        // A realm without an admin_server is normal and gets no "admin server" suffix. With kdc
        // "kdc1.example.com:88" and admin_server "KDC1.example.com:749", both ports are dropped
        // and the line is marked.
        const QString admin = admins.isEmpty() ? QString() : fromProfile(withoutPort(admins.constFirst()));
        for (const QByteArray& kdc : std::as_const(kdcs)) {
            const QByteArray host = withoutPort(kdc);
            content += realm + ' ' + host;
            // Letter case is ignored here, unlike in the list: a host name is the same host in any case.
            if (!admins.isEmpty() && QString::compare(fromProfile(host), admin, Qt::CaseInsensitive) == 0)
                content += " admin server";
            content += '\n';
        }
    }
    // The option line comes last, and only when the lookup is on; switched off, it is simply
    // absent from the file.
    if (m_dnsLookup)
        content += QByteArray(kKrbConDnsOptionLine) + '\n';

    // The whole file is built in memory and passed on in one call. krbConPath is set by the
    // CKrbProperties constructor. By this time the profile has already been saved, so a failure
    // here keeps the sheet open but does not take that save back.
    const KrbWriteResult written = WriteKrbConFile(krbConPath, content);
    if (!written.ok()) {
        tavro::ShowErrorBox(tr("OnApply::Can't open Configuration File"), krbConPath, tr("Error"), written.reason);
        return false;
    }
    return true;
}

void CKrbRealmHostMaintenance::onCancel()
{
    QString reason;
    // Zero means success. The buttons edit profileHandle directly, so without reopening it the
    // abandoned edits would stay in the handle and could go out with a later save.
    if (ReopenProfileHandle(&reason) == 0)
        return;
    tavro::MessageRequest request;
    request.text = tr("OnButtonRealmHostAdd::There is an error, profile will not be initialized!!!%1\nIf this error "
                      "persist, contact your administrator.")
                       .arg(QString(20, QLatin1Char(' ')));
    request.caption = tr("Tavro");
    request.icon = MessageIcon::Error;
    request.owner = this;
    request.detail = reason;
    request.detailShown = !reason.isEmpty();
    tavro::showMessage(request);
}
