// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/CKrb4DomainRealmMaintenance.h"

#include "krb4config/CKrb4AddToDomainRealmList.h"
#include "krb4config/CKrb4EditDomainRealmList.h"
#include "krb4config/Krb4ConfigFiles.h"
#include "krb4config/Krb4EntryList.h"
#include "krb5config/KrbConfigState.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include "ui_CKrb4DomainRealmMaintenance.h"

#include "platform/ListBoxes.h"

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

// Edits the domain-to-realm lines in a list box that is itself the working copy: onInitDialog()
// fills it from the file, the Add, Edit and Remove handlers change it, and onApply() writes its
// entries back. Each completed change calls setModified(). The Edit and Remove buttons are kept
// enabled only while the list has entries.
CKrb4DomainRealmMaintenance::CKrb4DomainRealmMaintenance(QWidget* parent)
    : CTavroPropertyPage(tr("Domain-Host/Realm Maintenance"), parent),
      m_ui(std::make_unique<Ui::CKrb4DomainRealmMaintenance>())
{
    m_ui->setupUi(this);
    tavro::keepSelectionOnEmptyClick(m_ui->domainRealmListBox);
    connect(m_ui->addDomainRealmButton, &QPushButton::clicked, this,
            &CKrb4DomainRealmMaintenance::onButtonDomainRealmAdd);
    connect(m_ui->editDomainRealmButton, &QPushButton::clicked, this,
            &CKrb4DomainRealmMaintenance::onButtonDomainRealmEdit);
    connect(m_ui->removeDomainRealmButton, &QPushButton::clicked, this,
            &CKrb4DomainRealmMaintenance::onButtonDomainRealmRemove);
    connect(m_ui->domainRealmHelpButton, &QPushButton::clicked, this,
            &CKrb4DomainRealmMaintenance::onButtonDomainRealmHelp);
    // A double click takes the same path as the Edit button. The slot drops the item the signal
    // carries and works on the selected row.
    connect(m_ui->domainRealmListBox, &QListWidget::itemDoubleClicked, this,
            &CKrb4DomainRealmMaintenance::onButtonDomainRealmEdit);
}

CKrb4DomainRealmMaintenance::~CKrb4DomainRealmMaintenance() = default;

void CKrb4DomainRealmMaintenance::onInitDialog()
{
    QListWidget* list = m_ui->domainRealmListBox;
    if (const std::optional<KrbRealmConEntries> read = ReadKrbRealmConEntries(krbRealmConPath)) {
        for (const QByteArray& entry : read->entries)
            list->addItem(makeEntry(entry));
        // Kept for onFirstMessage(), which gives the warning; it stays 0 when the built-in entry
        // is used.
        m_defectiveCount = read->defectiveCount;
    } else {
        // No file yet (or none this user may change): the built-in entry stands in, and Apply creates the file.
        list->addItem(makeEntry(DefaultKrbRealmConEntry(tavro::Settings())));
    }
    selectRow(list, 0);
    enableEntryButtons(list->count() > 0);
}

void CKrb4DomainRealmMaintenance::onFirstMessage()
{
    ShowDefectiveEntryWarning(m_defectiveCount, krbRealmConPath);
    // Reset so that a later call does not report the same lines again.
    m_defectiveCount = 0;
}

void CKrb4DomainRealmMaintenance::onButtonDomainRealmAdd()
{
    CKrb4AddToDomainRealmList dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QListWidget* list = m_ui->domainRealmListBox;
    const QString entry = dialog.domain() + QLatin1Char(' ') + dialog.realm();
    // The whole line is looked up, not the domain alone. With ".example.org EXAMPLE.ORG" in the
    // list, typing ".Example.org EXAMPLE.ORG" is refused.
    if (const int existing = findEntryIgnoringCase(list, entry); existing >= 0) {
        // Shows the entry already in the list, whose letter case may differ from what was typed.
        ShowErrorBox(tr("OnButtonRealmHostAdd::Found a Duplicate Item\nCan't add to List"),
                     list->item(existing)->text(), tr("Error"));
        return;
    }
    // A new entry goes to the top, not to the end, and is selected there.
    list->insertItem(0, makeEntry(bytesOf(entry)));
    selectRow(list, 0);
    setModified();
    // A count of 1 means the list was empty before, the one case in which the buttons were
    // disabled.
    if (list->count() == 1)
        enableEntryButtons(true);
}

void CKrb4DomainRealmMaintenance::onButtonDomainRealmEdit()
{
    QListWidget* list = m_ui->domainRealmListBox;
    const int row = selectedRow(list);
    // Nothing is selected, for instance when the list is empty; there is no item to read.
    if (row < 0)
        return;
    // The text is copied before the dialog opens, as it is needed again afterwards to tell a real
    // change from one of letter case.
    const QString old = list->item(row)->text();
    CKrb4EditDomainRealmList dialog(old, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString entry = dialog.entry();
    // A change of letter case only is no duplicate: the entry would just meet itself.
    if (entry.compare(old, Qt::CaseInsensitive) != 0 && findEntryIgnoringCase(list, entry) >= 0) {
        ShowErrorBox(tr("OnButtonRealmHostEdit::Found a Duplicate!\nCan't add to List"), entry, tr("Error"));
        return;
    }
    // takeItem() hands the item over to the caller, so it must be deleted here. Putting the new
    // entry in at the same row keeps the order of the lines.
    delete list->takeItem(row);
    list->insertItem(row, makeEntry(bytesOf(entry)));
    selectRow(list, row);
    setModified();
}

void CKrb4DomainRealmMaintenance::onButtonDomainRealmRemove()
{
    QListWidget* list = m_ui->domainRealmListBox;
    const int row = selectedRow(list);
    if (row < 0)
        return;
    // Any answer other than Yes leaves the list and the modified mark alone.
    if (showMessage(tr("Your about to remove an item from the list!\n\nContinue?"), kProgramName, MessageIcon::Question,
                    MessageButtons::YesNo, this) != MessageAnswer::Yes)
        return;
    delete list->takeItem(row);
    // After the removal `row` names the entry that followed the removed one, or none if the last
    // went: taking row 2 of three entries leaves only rows 0 and 1.
    selectAfterRemoval(list, row);
    if (list->count() == 0)
        enableEntryButtons(false);
    setModified();
}

void CKrb4DomainRealmMaintenance::onButtonDomainRealmHelp()
{
    showMessage(tr("No Help Available!"), tr("Tavro"), MessageIcon::Information, MessageButtons::Ok, this);
}

bool CKrb4DomainRealmMaintenance::onApply()
{
    // The complete list is written, not just the changes, so entries that were never touched must
    // still be in the list box at this point.
    const KrbWriteResult written = WriteKrbRealmConEntries(krbRealmConPath, entriesOf(m_ui->domainRealmListBox));
    if (written.ok())
        return true;
    ShowErrorBox(tr("OnApply::Can't open Configuration File"), krbRealmConPath, tr("Error"), written.reason);
    return false;
}

// The Add button is left out because it must work on an empty list too.
void CKrb4DomainRealmMaintenance::enableEntryButtons(bool enabled)
{
    m_ui->removeDomainRealmButton->setEnabled(enabled);
    m_ui->editDomainRealmButton->setEnabled(enabled);
}
