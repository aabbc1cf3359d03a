// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CKrbDomainRealmMaintenance.h"

#include "app/SharedProfile.h"
#include "krb4config/CKrb4AddToDomainRealmList.h"
#include "krb4config/CKrb4EditDomainRealmList.h"
#include "krb4config/Krb4ConfigFiles.h"
#include "krb4config/Krb4EntryList.h"
#include "krb5config/KrbConfigState.h"
#include "krb5config/SheetProfile.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include "ui_CKrbDomainRealmMaintenance.h"

#include "platform/ListBoxes.h"

using namespace tavro::krb4pages;
using namespace tavro::sheet;
using tavro::MessageAnswer;
using tavro::MessageButtons;
using tavro::MessageIcon;
using tavro::ShowErrorBox;
using tavro::showMessage;

namespace {

// The caption of the framework's own boxes: the program's name.
const QString kProgramName = QStringLiteral("Tavro32");

// Looked up at each call and not kept in a constant, so the translation in force at that moment is
// used.
QString boxCaption()
{
    return QCoreApplication::translate("CKrbDomainRealmMaintenance", "Tavro");
}

/// The domain of an entry: the bytes before its first blank.
QByteArray domainOf(const QByteArray& entry)
{
    // With ".example.org EXAMPLE.ORG" the cut falls after ".example.org". An entry without a blank
    // is all domain, and realmOf then gives an empty realm.
    const qsizetype blank = entry.indexOf(' ');
    return blank < 0 ? entry : entry.left(blank);
}

/// The realm of an entry: the bytes after its first blank (a value may hold blanks of its own).
QByteArray realmOf(const QByteArray& entry)
{
    const qsizetype blank = entry.indexOf(' ');
    return blank < 0 ? QByteArray() : entry.mid(blank + 1);
}

/// True when some entry's text before its first blank is `domain`, letter case ignored.
bool listsDomain(const QListWidget* list, const QString& domain)
{
    // Compares domains only, so ".example.org A.ORG" counts as a match for ".EXAMPLE.ORG" whatever
    // realm is being entered.
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().section(QLatin1Char(' '), 0, 0).compare(domain, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

CKrbDomainRealmMaintenance::CKrbDomainRealmMaintenance(QWidget* parent)
    : CTavroPropertyPage(tr("DNS / Realm Mapping"), parent), m_ui(std::make_unique<Ui::CKrbDomainRealmMaintenance>())
{
    m_ui->setupUi(this);
    tavro::keepSelectionOnEmptyClick(m_ui->domainRealmListBox);
    connect(m_ui->insertDomainRealmButton, &QPushButton::clicked, this, &CKrbDomainRealmMaintenance::onButtonHostAdd);
    connect(m_ui->editDomainRealmButton, &QPushButton::clicked, this, &CKrbDomainRealmMaintenance::onButtonHostEdit);
    connect(m_ui->removeDomainRealmButton, &QPushButton::clicked, this,
            &CKrbDomainRealmMaintenance::onButtonHostRemove);
    // A double click takes the same path as the Edit button, with the same checks.
    connect(m_ui->domainRealmListBox, &QListWidget::itemDoubleClicked, this,
            &CKrbDomainRealmMaintenance::onButtonHostEdit);
}

// Defined here, where the generated form class is complete; the unique_ptr to it could not be
// destroyed from the header, which only declares the class.
CKrbDomainRealmMaintenance::~CKrbDomainRealmMaintenance() = default;

// Turns each value of [domain_realm] into a list row. The list and the profile start out equal
// here, and the handlers below change the profile first and the list second to keep them so.
void CKrbDomainRealmMaintenance::onInitDialog()
{
    QListWidget* list = m_ui->domainRealmListBox;
    // Normally open already, from the default realm page; when it cannot be opened the read below says so.
    OpenProfileHandle();
    QList<QByteArray> domains;
    // A missing section is no error: it simply gives an empty list, to which entries can be added.
    if (const long code = profileRelationNames({"domain_realm"}, &domains); code != 0 && !isNoRelation(code)) {
        showMessage(onErrorMessage("OnInitDialog", 20), boxCaption(), MessageIcon::Error, MessageButtons::Ok, this);
        enableEntryButtons(false);
        return;
    }
    for (const QByteArray& domain : std::as_const(domains)) {
        QList<QByteArray> realms;
        profileValues({"domain_realm", domain.constData()}, &realms);
        for (const QByteArray& realm : std::as_const(realms)) {
            const QByteArray entry = domain + ' ' + realm;
            // The whole entry is compared, letter case ignored. ".example.org A.ORG" and
            // ".example.org B.ORG" both get a row, while a second ".EXAMPLE.ORG a.org" is left out
            // and only flagged for the warning in onFirstMessage.
            if (findEntryIgnoringCase(list, QString::fromLocal8Bit(entry)) >= 0)
                m_duplicateFound = true;
            else
                insertSorted(entry);
        }
    }
    selectRow(list, 0);
    // Edit and Remove need a row to work on, so they are off while the list is empty.
    enableEntryButtons(list->count() > 0);
}

void CKrbDomainRealmMaintenance::onFirstMessage()
{
    if (!m_duplicateFound)
        return;
    m_duplicateFound = false;
    showMessage(tr("Found an error (duplicate items) in your Kerberos Five Config. File!!!%1\nPlease contract your "
                   "Administrator.")
                    .arg(QString(20, QLatin1Char(' '))),
                boxCaption(), MessageIcon::Warning, MessageButtons::Ok, this);
}

// Asks for a mapping, adds it to the profile and then to the list. A cancelled dialog, a known
// domain or a refused add leaves the list as it was.
void CKrbDomainRealmMaintenance::onButtonHostAdd()
{
    CKrb4AddToDomainRealmList dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QListWidget* list = m_ui->domainRealmListBox;
    // Stricter than loading: a domain that is already listed is refused even with another realm,
    // although the file itself may hold several realms for one domain.
    if (listsDomain(list, dialog.domain())) {
        showMessage(tr("Can't have duplicate Host/Domains!\nYour entry will not be saved to list"), boxCaption(),
                    MessageIcon::Warning, MessageButtons::Ok, this);
        return;
    }
    // Kept in named variables because the profile call is given bare pointers into their bytes,
    // which must stay valid until it returns.
    const QByteArray domain = toProfile(dialog.domain());
    const QByteArray realm = toProfile(dialog.realm());
    if (profileAdd({"domain_realm", domain.constData()}, realm.constData()) != 0) {
        showMessage(onErrorMessage("OnButtonHostAdd", 24), boxCaption(), MessageIcon::Error, MessageButtons::Ok, this);
        return;
    }
    selectRow(list, insertSorted(domain + ' ' + realm));
    setModified();
    // The count is 1 only when the list was empty before, which is when the two buttons were off.
    if (list->count() == 1)
        enableEntryButtons(true);
}

// A profile value sits under its domain's name, so an edit that may change the domain is done as a
// removal of the old value followed by an add of the new one.
void CKrbDomainRealmMaintenance::onButtonHostEdit()
{
    QListWidget* list = m_ui->domainRealmListBox;
    const int row = selectedRow(list);
    if (row < 0)
        return;
    const QString text = list->item(row)->text();
    // The dialog gets the displayed text, but the profile is addressed with the entry's own bytes,
    // so that the old value is matched as it was read.
    const QByteArray oldEntry = entryBytes(list->item(row));
    const QByteArray oldDomain = domainOf(oldEntry);
    const QByteArray oldRealm = realmOf(oldEntry);

    CKrb4EditDomainRealmList dialog(text, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Here a change of letter case in the domain is refused too: the entry meets itself.
    if (dialog.domain() != fromProfile(oldDomain) && listsDomain(list, dialog.domain())) {
        showMessage(tr("We can't have duplicate Host/Domains!\nYour entry will not be saved to list"), boxCaption(),
                    MessageIcon::Warning, MessageButtons::Ok, this);
        return;
    }
    const QString entry = dialog.entry();
    // The domain check above lets an unchanged domain pass, so this one catches a changed realm
    // that meets another row: with A.ORG and B.ORG both listed for one domain, A.ORG cannot be
    // edited into B.ORG. The row itself is excepted, so OK without a change is accepted.
    if (entry.compare(text, Qt::CaseInsensitive) != 0 && findEntryIgnoringCase(list, entry) >= 0) {
        showMessage(tr("We can't have duplicate Realms!\nYour entry was not saved to list."), boxCaption(),
                    MessageIcon::Warning, MessageButtons::Ok, this);
        return;
    }
    // A null new value deletes the old one. Realm and domain are both needed, since a domain may
    // have more than one value.
    if (profileUpdate({"domain_realm", oldDomain.constData()}, oldRealm.constData(), nullptr) != 0) {
        showMessage(onErrorMessage("OnButtonHostEdit", 24), boxCaption(), MessageIcon::Error, MessageButtons::Ok, this);
        return;
    }
    const QByteArray domain = toProfile(dialog.domain());
    const QByteArray realm = toProfile(dialog.realm());
    if (profileAdd({"domain_realm", domain.constData()}, realm.constData()) != 0) {
        showMessage(onErrorMessage("OnButtonHostEdit", 24), boxCaption(), MessageIcon::Error, MessageButtons::Ok, this);
        return;
    }
    // takeItem hands the row over to the caller, hence the delete. It goes before insertSorted, so
    // the new row number is worked out without the old entry.
    delete list->takeItem(row);
    selectRow(list, insertSorted(domain + ' ' + realm));
    setModified();
}

// Removes one value after a confirmation. Other realms of the same domain keep their rows and
// their place in the profile.
void CKrbDomainRealmMaintenance::onButtonHostRemove()
{
    QListWidget* list = m_ui->domainRealmListBox;
    const int row = selectedRow(list);
    if (row < 0)
        return;
    const QString text = list->item(row)->text();
    if (showMessage(tr("Your about to remove Host/Domain \"%1\" from the list!\n\nContinue?").arg(text), kProgramName,
                    MessageIcon::Question, MessageButtons::YesNo, this) != MessageAnswer::Yes)
        return;
    const QByteArray entry = entryBytes(list->item(row));
    const QByteArray domain = domainOf(entry);
    const QByteArray realm = realmOf(entry);
    // The row goes only after the profile has given up the value; on failure the list still shows
    // what the profile holds.
    if (profileUpdate({"domain_realm", domain.constData()}, realm.constData(), nullptr) != 0) {
        showMessage(onErrorMessage("OnButtonHostRemove", 20), boxCaption(), MessageIcon::Error, MessageButtons::Ok,
                    this);
        return;
    }
    delete list->takeItem(row);
    // The old row number tells where the removed entry stood, so the selection can stay near it.
    selectAfterRemoval(list, row);
    if (list->count() == 0)
        enableEntryButtons(false);
    setModified();
}

bool CKrbDomainRealmMaintenance::onApply()
{
    // KRBREALM.CON follows the saved profile only: after a refused save it stays as it was.
    if (!saveProfileOrReport(onErrorMessage("OnApply", 20), boxCaption(), this))
        return false;
    // Written from the list, not read back from the profile, so entries left out as duplicates on
    // loading are not in KRBREALM.CON either.
    const KrbWriteResult written = WriteKrbRealmConEntries(krbRealmConPath, entriesOf(m_ui->domainRealmListBox));
    if (written.ok())
        return true;
    ShowErrorBox(tr("OnApply::Can't open Configuration File"), krbRealmConPath, tr("Error"), written.reason);
    return false;
}

void CKrbDomainRealmMaintenance::onCancel()
{
    ReopenProfileHandle();
}

int CKrbDomainRealmMaintenance::insertSorted(const QByteArray& entry)
{
    QListWidget* list = m_ui->domainRealmListBox;
    // The position is worked out from the decoded text, while the item is made from the raw bytes
    // that the profile calls later need. The row must be found before the insertion, and it is
    // still the entry's row afterwards.
    const int row = tavro::sortedRow(list, QString::fromLocal8Bit(entry));
    list->insertItem(row, makeEntry(entry));
    return row;
}

// Covers only the buttons that need an existing entry; Insert is left alone, as it must work on an
// empty list.
void CKrbDomainRealmMaintenance::enableEntryButtons(bool enabled)
{
    m_ui->removeDomainRealmButton->setEnabled(enabled);
    m_ui->editDomainRealmButton->setEnabled(enabled);
}
