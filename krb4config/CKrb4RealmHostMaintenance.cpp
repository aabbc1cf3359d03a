// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/CKrb4RealmHostMaintenance.h"

#include "krb4config/CKrb4AddToRealmHostList.h"
#include "krb4config/CKrb4EditRealmHostList.h"
#include "krb4config/Krb4ConfigFiles.h"
#include "krb4config/Krb4EntryList.h"
#include "krb5config/KrbConfigState.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include "ui_CKrb4RealmHostMaintenance.h"

#include "platform/ListBoxes.h"

#include <QComboBox>
#include <QSignalBlocker>

using namespace tavro::krb4pages;
using tavro::MessageAnswer;
using tavro::MessageButtons;
using tavro::MessageIcon;
using tavro::ShowErrorBox;
using tavro::showMessage;

namespace {

// The caption of the framework's own boxes: the program's name.
const QString kProgramName = QStringLiteral("Tavro32");

} // namespace

// Edits the realm and host lines of KRB.CON in a list box, together with the DNS lookup choice in
// m_dns; onInitDialog() loads both and onApply() writes both. After each change to the list,
// refreshDefaultRealmInfo() brings the realm combo box and the shared KDC host text up to date.
// Those two and currentDefaultRealm are shared with code outside this class, so a change here
// shows elsewhere before Apply.
CKrb4RealmHostMaintenance::CKrb4RealmHostMaintenance(QWidget* parent)
    : CTavroPropertyPage(tr("Realm/Host Maintenance"), parent), m_ui(std::make_unique<Ui::CKrb4RealmHostMaintenance>())
{
    m_ui->setupUi(this);
    tavro::keepSelectionOnEmptyClick(m_ui->realmHostListBox);
    connect(m_ui->addRealmHostButton, &QPushButton::clicked, this, &CKrb4RealmHostMaintenance::onButtonRealmHostAdd);
    connect(m_ui->editRealmHostButton, &QPushButton::clicked, this, &CKrb4RealmHostMaintenance::onButtonRealmHostEdit);
    connect(m_ui->removeRealmHostButton, &QPushButton::clicked, this,
            &CKrb4RealmHostMaintenance::onButtonRealmHostRemove);
    connect(m_ui->realmHostHelpButton, &QPushButton::clicked, this, &CKrb4RealmHostMaintenance::onButtonRealmHostHelp);
    connect(m_ui->realmHostListBox, &QListWidget::itemDoubleClicked, this,
            &CKrb4RealmHostMaintenance::onButtonRealmHostEdit);
    // Connected to clicked, not toggled: setChecked() in onInitDialog() does not emit clicked, so
    // loading the file does not mark the page as modified.
    connect(m_ui->dnsKdcLookupCheckBox, &QCheckBox::clicked, this, &CKrb4RealmHostMaintenance::onDnsKdcLookupClicked);
}

CKrb4RealmHostMaintenance::~CKrb4RealmHostMaintenance() = default;

void CKrb4RealmHostMaintenance::onInitDialog()
{
    QListWidget* list = m_ui->realmHostListBox;
    if (const std::optional<KrbConEntries> read = ReadKrbConEntries(krbConPath)) {
        for (const QByteArray& entry : read->entries)
            list->addItem(makeEntry(entry));
        // The member, not the check box, is what onApply() writes, so the two are set together
        // here.
        m_dns = read->dns;
        m_defectiveCount = read->defectiveCount;
        m_ui->dnsKdcLookupCheckBox->setChecked(m_dns);
    } else {
        // No file yet (or none this user may change): the built-in entry stands in, and Apply creates the file.
        list->addItem(makeEntry(DefaultKrbConEntry(tavro::Settings())));
    }
    selectRow(list, 0);
    enableEntryButtons(list->count() > 0);
}

void CKrb4RealmHostMaintenance::onFirstMessage()
{
    ShowDefectiveEntryWarning(m_defectiveCount, krbConPath);
    // The count is used up by the one warning.
    m_defectiveCount = 0;
}

void CKrb4RealmHostMaintenance::onButtonRealmHostAdd()
{
    CKrb4AddToRealmHostList dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QListWidget* list = m_ui->realmHostListBox;
    const QString entry = dialog.entry();
    // The line is compared with its administration mark included, since entry() has already added
    // it.
    if (findEntryIgnoringCase(list, entry) >= 0) {
        ShowErrorBox(tr("OnButtonRealmHostAdd::Found a Duplicate Item!\nCan't add to List"), entry, tr("Error"));
        return;
    }
    list->insertItem(0, makeEntry(bytesOf(entry)));
    selectRow(list, 0);
    setModified();
    // Has to follow the insertion, because the combo box is refilled from the list as it stands.
    refreshDefaultRealmInfo();
    if (list->count() == 1)
        enableEntryButtons(true);
}

void CKrb4RealmHostMaintenance::onButtonRealmHostEdit()
{
    QListWidget* list = m_ui->realmHostListBox;
    const int row = selectedRow(list);
    if (row < 0)
        return;
    const QString old = list->item(row)->text();
    // The dialog takes only realm and host from the line, so the mark is read from the old text
    // here; otherwise OK would drop it from an administration server's line.
    CKrb4EditRealmHostList dialog(old, CKrb4EditRealmHostList::namesAdminServer(old), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString entry = dialog.entry();
    // A change of letter case only is no duplicate: the entry would just meet itself.
    if (entry.compare(old, Qt::CaseInsensitive) != 0 && findEntryIgnoringCase(list, entry) >= 0) {
        ShowErrorBox(tr("OnButtonRealmHostEdit::Found a Duplicate!\nCan't add to List"), entry, tr("Error"));
        return;
    }
    // The taken item belongs to the caller and is deleted; the replacement goes into the same row,
    // so the line keeps its place.
    delete list->takeItem(row);
    list->insertItem(row, makeEntry(bytesOf(entry)));
    selectRow(list, row);
    setModified();
    refreshDefaultRealmInfo();
}

void CKrb4RealmHostMaintenance::onButtonRealmHostRemove()
{
    QListWidget* list = m_ui->realmHostListBox;
    const int row = selectedRow(list);
    if (row < 0)
        return;
    if (showMessage(tr("You are about to remove an item from the list!\n\nContinue?"), kProgramName,
                    MessageIcon::Question, MessageButtons::YesNo, this) != MessageAnswer::Yes)
        return;
    delete list->takeItem(row);
    // The old row number now belongs to the next entry, or to none when the last entry was
    // removed.
    selectAfterRemoval(list, row);
    setModified();
    // Removing a realm's last line takes that realm out of the combo box as well.
    refreshDefaultRealmInfo();
    if (list->count() == 0)
        enableEntryButtons(false);
}

void CKrb4RealmHostMaintenance::onButtonRealmHostHelp()
{
    showMessage(tr("No Help Available!"), tr("Note"), MessageIcon::Information, MessageButtons::Ok, this);
}

void CKrb4RealmHostMaintenance::onDnsKdcLookupClicked(bool checked)
{
    m_dns = checked;
    setModified();
}

bool CKrb4RealmHostMaintenance::onApply()
{
    // The DNS choice goes along with the entries because both are kept in the same file.
    const KrbWriteResult written = WriteKrbConEntries(krbConPath, entriesOf(m_ui->realmHostListBox), m_dns);
    if (written.ok())
        return true;
    ShowErrorBox(tr("OnApply::Can't open Configuration File"), krbConPath, tr("Error"), written.reason);
    return false;
}

void CKrb4RealmHostMaintenance::refreshDefaultRealmInfo()
{
    // Without a combo box only the refill is skipped; the host lookup below still runs.
    if (QComboBox* box = realmComboBox.data()) {
        // A refill is no choice of the user's: the default realm page must not take it for one.
        const QSignalBlocker blocker(box);
        box->clear();
        const QListWidget* list = m_ui->realmHostListBox;
        for (int row = 0; row < list->count(); ++row) {
            // The realm is the first word (the configuration bootstrap parts realm and host with a tab); a blank
            // line names none.
            const QString realm = firstWordOf(list->item(row)->text());
            // A realm with several hosts is offered once: "EXAMPLE.ORG kdc1" and "example.org
            // kdc2" give the single item EXAMPLE.ORG, because MatchFixedString ignores letter
            // case.
            if (!realm.isEmpty() && box->findText(realm, Qt::MatchFixedString) < 0)
                AddRealmToComboBox(box, realm);
        }
        // clear() lost the selection, so the default realm is chosen again. If no line names it
        // any more, findText() returns -1 and the box shows no choice. The blocker is still in
        // force here.
        box->setCurrentIndex(box->findText(currentDefaultRealm, Qt::MatchFixedString));
    }
    QByteArray host;
    // A result of 255 means that no host was found. The user is told, and kdcHostText keeps its
    // former value.
    if (FindKrbConHost(&host, bytesOf(currentDefaultRealm), 1) == 255) {
        showMessage(tr("We can't find the Host Server for your Default Realm!!!"), tr("Tavro"), MessageIcon::Warning,
                    MessageButtons::Ok, this);
        return;
    }
    // The lookup delivers bytes in the local 8-bit encoding, which are decoded for display.
    kdcHostText = QString::fromLocal8Bit(host);
}

// Only the two actions that need an existing entry are switched; Add stays usable when the list is
// empty.
void CKrb4RealmHostMaintenance::enableEntryButtons(bool enabled)
{
    m_ui->removeRealmHostButton->setEnabled(enabled);
    m_ui->editRealmHostButton->setEnabled(enabled);
}
