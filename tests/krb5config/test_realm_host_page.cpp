// SPDX-License-Identifier: GPL-2.0-or-later
// The realm and KDC page of the Kerberos properties sheet on a real krb5.conf through the real profile library:
// realms and KDCs added, removed, renamed and reordered, the admin server marked, DNS lookup switched, Apply
// saving the file (only the edited lines change) and regenerating KRB.CON, Cancel leaving the file alone, and
// every failure to write reported with the page kept open and the files left as they were.
#include "krb5config/CKrbNameDialog.h"
#include "krb5config/CKrbRealmHostMaintenance.h"
#include "krb5config/CTavroDragListBox.h"
#include "krb5config/SheetProfile.h"
#include "platform/CTavroPropertySheet.h"

#include "tests/support/SheetTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using tavro::MessageAnswer;
using tavro::test::asPlainUser;
using tavro::test::child;
using tavro::test::readBytes;
using tavro::test::SheetTest;
using tavro::test::whenModal;
using tavro::test::withFileSizeLimit;
using tavro::test::writeBytes;

namespace {

const QByteArray kConf = "[libdefaults]\n"
                         "\tdefault_realm = EXAMPLE.COM\n"
                         "\n"
                         "[realms]\n"
                         "\tEXAMPLE.COM = {\n"
                         "\t\tkdc = a:88\n"
                         "\t\tkdc = b\n"
                         "\t\tadmin_server = a:88\n"
                         "\t}\n"
                         "\tOTHER.ORG = {\n"
                         "\t\tkdc = kdc1.other.org\n"
                         "\t}\n";

QString spaces(int count)
{
    return QString(count, QLatin1Char(' '));
}

QString saveError(const char* operation, int count)
{
    return QString::fromLatin1(operation) + QStringLiteral("::There is an error, profile will not be saved!!!") +
           spaces(count) + QStringLiteral("\nIf this error persist, contact your administrator.");
}

const QString kDuplicateRealm = QStringLiteral("We can't have duplicate Realms!\nYour entry was not saved to list.");
const QString kDuplicateHost = QStringLiteral("We can't have duplicate Host Servers for the same Realm!") + spaces(24) +
                               QStringLiteral("\nYour entry was not saved to list.");
const QString kReminder =
    QStringLiteral("You must now add a Kerberos Host Server or Realm you just added will be removed!!!");

/// Replaces the one place where `before` stands in `text`.
void replaceOnce(QByteArray* text, const QByteArray& before, const QByteArray& after)
{
    ASSERT_EQ(text->count(before), 1) << before.constData();
    text->replace(before, after);
}

QStringList entries(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

QString selected(const QListWidget* list)
{
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? QString() : items.constFirst()->text();
}

/// The values of a relation in profileHandle, as the page left them.
QStringList values(std::initializer_list<const char*> names)
{
    QList<QByteArray> found;
    const long code = tavro::sheet::profileValues(names, &found);
    EXPECT_TRUE(code == 0 || tavro::sheet::isNoRelation(code)) << code;
    QStringList texts;
    for (const QByteArray& value : std::as_const(found))
        texts.append(QString::fromLatin1(value));
    return texts;
}

QStringList kdcs(const char* realm)
{
    return values({"realms", realm, "kdc"});
}

QStringList admins(const char* realm)
{
    return values({"realms", realm, "admin_server"});
}

QStringList realms()
{
    QList<QByteArray> found;
    tavro::sheet::profileSubsections({"realms"}, &found);
    QStringList texts;
    for (const QByteArray& value : std::as_const(found))
        texts.append(QString::fromLatin1(value));
    return texts;
}

class RealmHostPage : public SheetTest
{
protected:
    void TearDown() override
    {
        m_sheet.reset();
        SheetTest::TearDown();
    }

    /// Writes krb5.conf and opens the page on it in a sheet, on screen, with its first message handled.
    void open(const QByteArray& conf)
    {
        writeKrb5Conf(conf);
        openOnFile();
    }

    void openOnFile()
    {
        currentDefaultRealm = QStringLiteral("EXAMPLE.COM");
        m_sheet = std::make_unique<CTavroPropertySheet>(QStringLiteral("Kerberos Properties"));
        m_page = new CKrbRealmHostMaintenance;
        m_sheet->addPage(m_page);
        m_sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_sheet.get()));
        // The first message fills the KDC list of the first realm.
        QCoreApplication::processEvents();
    }

    QListWidget* realmList() { return m_page->realmList(); }
    CTavroDragListBox* kdcList() { return static_cast<CTavroDragListBox*>(m_page->kdcList()); }
    QPushButton* button(const char* name) { return child<QPushButton>(m_page, name); }

    /// Selects an entry with a click, as the user does.
    void clickEntry(QListWidget* list, const QString& text)
    {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.constFirst()).center());
        ASSERT_EQ(selected(list), text);
    }

    /// Clicks a button of the page that opens one of the name dialogs, and types `typed` into it and OK, or
    /// cancels it when `typed` is null. Further dialogs that the same click opens follow from `more`.
    void clickWithDialog(const char* buttonName, const char* typed, QStringList more = {})
    {
        QStringList answers{typed ? QString::fromLatin1(typed) : QString()};
        answers += more;
        answerDialogs(answers);
        button(buttonName)->click();
    }

    /// Answers the next name dialogs in turn: types each text and OK; an empty text cancels.
    void answerDialogs(QStringList answers)
    {
        if (answers.isEmpty())
            return;
        const QString text = answers.takeFirst();
        whenModal<CKrbNameDialog>([this, text, answers](CKrbNameDialog* dialog) {
            answerDialogs(answers);
            if (text.isEmpty()) {
                dialog->reject();
                return;
            }
            auto* edit = dialog->findChild<QLineEdit*>();
            edit->clear();
            QTest::keyClicks(edit, text);
            child<QPushButton>(dialog, "okButton")->click();
        });
    }

    QByteArray krbCon() const { return readBytes(krbConPath); }

    std::unique_ptr<CTavroPropertySheet> m_sheet;
    CKrbRealmHostMaintenance* m_page = nullptr;
};

TEST_F(RealmHostPage, OpensOnTheFirstRealmWithItsAdminServerMarked)
{
    open(kConf);
    EXPECT_EQ(entries(realmList()), (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("OTHER.ORG")}));
    EXPECT_EQ(selected(realmList()), QStringLiteral("EXAMPLE.COM"));
    EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("a:88 admin_server"), QStringLiteral("b")}));
    EXPECT_TRUE(button("removeRealmButton")->isEnabled());
    EXPECT_TRUE(button("renameRealmButton")->isEnabled());
    EXPECT_FALSE(button("removeKdcButton")->isEnabled());
    EXPECT_FALSE(button("editKdcButton")->isEnabled());
    EXPECT_FALSE(button("makeAdminButton")->isEnabled());
    EXPECT_FALSE(button("removeAdminButton")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(m_page, "dnsKdcLookupCheckBox")->isChecked());
    EXPECT_EQ(m_boxes.texts(), QStringList());

    clickEntry(kdcList(), QStringLiteral("b"));
    EXPECT_TRUE(button("makeAdminButton")->isEnabled());
    EXPECT_FALSE(button("removeAdminButton")->isEnabled());
    EXPECT_TRUE(button("removeKdcButton")->isEnabled());
    clickEntry(kdcList(), QStringLiteral("a:88 admin_server"));
    EXPECT_FALSE(button("makeAdminButton")->isEnabled());
    EXPECT_TRUE(button("removeAdminButton")->isEnabled());

    clickEntry(realmList(), QStringLiteral("OTHER.ORG"));
    EXPECT_EQ(entries(kdcList()), QStringList{QStringLiteral("kdc1.other.org")});
    EXPECT_FALSE(button("makeAdminButton")->isEnabled());
    EXPECT_FALSE(button("removeAdminButton")->isEnabled());
}

// KRB.CON from the profile: the default realm, a line per KDC without its port, the admin server's marked.
TEST_F(RealmHostPage, ApplyWritesKrbConWithTheAdminServer)
{
    open(kConf);
    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(krbCon(), QByteArray("EXAMPLE.COM\n"
                                   "EXAMPLE.COM a admin server\n"
                                   "EXAMPLE.COM b\n"
                                   "OTHER.ORG kdc1.other.org\n"));
    EXPECT_EQ(krb5Conf(), kConf);
}

// An admin_server that differs from its kdc value in letter case marks no entry, but KRB.CON still names it.
TEST_F(RealmHostPage, AdminServerInOtherLetterCase)
{
    QByteArray conf = kConf;
    conf.replace("admin_server = a:88", "admin_server = A:88");
    open(conf);
    EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("a:88"), QStringLiteral("b")}));
    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(krbCon(), QByteArray("EXAMPLE.COM\n"
                                   "EXAMPLE.COM a admin server\n"
                                   "EXAMPLE.COM b\n"
                                   "OTHER.ORG kdc1.other.org\n"));
}

// Make Admin leaves the realm exactly one admin_server, the chosen KDC; Remove Admin leaves none.
TEST_F(RealmHostPage, MakeAdminAndRemoveAdmin)
{
    QByteArray conf = kConf;
    conf.replace("\t\tadmin_server = a:88\n", "\t\tadmin_server = a:88\n\t\tadmin_server = elsewhere\n");
    open(conf);
    clickEntry(kdcList(), QStringLiteral("b"));
    button("makeAdminButton")->click();
    EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("a:88"), QStringLiteral("b admin_server")}));
    EXPECT_EQ(selected(kdcList()), QStringLiteral("b admin_server"));
    EXPECT_EQ(admins("EXAMPLE.COM"), QStringList{QStringLiteral("b")});
    EXPECT_EQ(kdcs("EXAMPLE.COM"), (QStringList{QStringLiteral("a:88"), QStringLiteral("b")}));
    EXPECT_FALSE(button("makeAdminButton")->isEnabled());
    EXPECT_TRUE(button("removeAdminButton")->isEnabled());
    EXPECT_TRUE(m_page->isModified());

    button("removeAdminButton")->click();
    EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("a:88"), QStringLiteral("b")}));
    EXPECT_EQ(selected(kdcList()), QStringLiteral("b"));
    EXPECT_EQ(admins("EXAMPLE.COM"), QStringList());
    EXPECT_TRUE(button("makeAdminButton")->isEnabled());
    EXPECT_FALSE(button("removeAdminButton")->isEnabled());

    // With no admin_server left, Remove Admin has nothing to clear.
    clickEntry(kdcList(), QStringLiteral("a:88"));
    button("makeAdminButton")->click();
    ASSERT_EQ(admins("EXAMPLE.COM"), QStringList{QStringLiteral("a:88")});
    ASSERT_EQ(tavro::sheet::profileClear({"realms", "EXAMPLE.COM", "admin_server"}), 0);
    button("removeAdminButton")->click();
    EXPECT_EQ(m_boxes.texts(), QStringList{saveError("OnButtonRemoveAdminserver", 20)});
    EXPECT_EQ(m_boxes.shown().constFirst().caption, QStringLiteral("Error"));
    EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("a:88 admin_server"), QStringLiteral("b")}));
    m_boxes.clear();

    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(krb5Conf(), QByteArray("[libdefaults]\n"
                                     "\tdefault_realm = EXAMPLE.COM\n"
                                     "\n"
                                     "[realms]\n"
                                     "\tEXAMPLE.COM = {\n"
                                     "\t\tkdc = a:88\n"
                                     "\t\tkdc = b\n"
                                     "\t}\n"
                                     "\tOTHER.ORG = {\n"
                                     "\t\tkdc = kdc1.other.org\n"
                                     "\t}\n"));
}

// Removing the admin entry takes its kdc and its admin_server relation; No leaves everything.
TEST_F(RealmHostPage, RemovingTheAdminEntryRemovesBothRelations)
{
    open(kConf);
    clickEntry(kdcList(), QStringLiteral("a:88 admin_server"));
    m_boxes.setNextAnswer(MessageAnswer::No);
    button("removeKdcButton")->click();
    const QString question =
        QStringLiteral("Your about to remove Server \"a:88 admin_server\" from the list!\n\nContinue?");
    ASSERT_EQ(m_boxes.texts(), QStringList{question});
    EXPECT_EQ(m_boxes.shown().constFirst().caption, QStringLiteral("Tavro32"));
    EXPECT_EQ(m_boxes.shown().constFirst().buttons, tavro::MessageButtons::YesNo);
    EXPECT_EQ(kdcs("EXAMPLE.COM"), (QStringList{QStringLiteral("a:88"), QStringLiteral("b")}));
    EXPECT_FALSE(m_page->isModified());

    m_boxes.setNextAnswer(MessageAnswer::Yes);
    button("removeKdcButton")->click();
    EXPECT_EQ(entries(kdcList()), QStringList{QStringLiteral("b")});
    EXPECT_EQ(selected(kdcList()), QStringLiteral("b"));
    EXPECT_EQ(kdcs("EXAMPLE.COM"), QStringList{QStringLiteral("b")});
    EXPECT_EQ(admins("EXAMPLE.COM"), QStringList());
    // The last KDC of a realm is not removed.
    EXPECT_FALSE(button("removeKdcButton")->isEnabled());
    EXPECT_TRUE(m_page->isModified());
}

// Duplicates are refused ignoring letter case; a host that is there only as the admin entry is not one.
TEST_F(RealmHostPage, DuplicatesAreRefused)
{
    open(kConf);
    struct Case
    {
        const char* buttonName;
        const char* selectKdc; ///< the KDC entry to select first, if any
        const char* typed;
        QString message;
    };
    const Case cases[] = {
        {"insertRealmButton", nullptr, "example.com", kDuplicateRealm},
        {"renameRealmButton", nullptr, "Other.Org", kDuplicateRealm},
        {"insertKdcButton", nullptr, "B", kDuplicateHost},
        {"editKdcButton", "b", "A:88 ADMIN_SERVER", QString()}, // refused in the dialog: it holds a blank
        {"editKdcButton", "a:88 admin_server", "B", kDuplicateHost},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.typed);
        m_boxes.clear();
        if (test.selectKdc)
            clickEntry(kdcList(), QString::fromLatin1(test.selectKdc));
        if (test.message.isEmpty()) {
            whenModal<CKrbNameDialog>([&](CKrbNameDialog* dialog) {
                QTest::keyClicks(dialog->findChild<QLineEdit*>(), QString::fromLatin1(test.typed));
                child<QPushButton>(dialog, "okButton")->click();
                dialog->reject();
            });
            button(test.buttonName)->click();
            EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("OnOK::Illegal space found!")});
        } else {
            clickWithDialog(test.buttonName, test.typed);
            EXPECT_EQ(m_boxes.texts(), QStringList{test.message});
        }
        EXPECT_EQ(realms(), (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("OTHER.ORG")}));
        EXPECT_EQ(kdcs("EXAMPLE.COM"), (QStringList{QStringLiteral("a:88"), QStringLiteral("b")}));
        EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("a:88 admin_server"), QStringLiteral("b")}));
    }
    EXPECT_FALSE(m_page->isModified());

    // The whole entry text is compared: the bare host of the admin entry goes in as a second entry, and is then
    // there in every letter case.
    m_boxes.clear();
    clickWithDialog("insertKdcButton", "a:88");
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(entries(kdcList()),
              (QStringList{QStringLiteral("a:88 admin_server"), QStringLiteral("b"), QStringLiteral("a:88")}));
    EXPECT_EQ(kdcs("EXAMPLE.COM"), (QStringList{QStringLiteral("a:88"), QStringLiteral("b"), QStringLiteral("a:88")}));
    clickWithDialog("insertKdcButton", "A:88");
    EXPECT_EQ(m_boxes.texts(), QStringList{kDuplicateHost});
    EXPECT_EQ(kdcs("EXAMPLE.COM"), (QStringList{QStringLiteral("a:88"), QStringLiteral("b"), QStringLiteral("a:88")}));
}

// A new realm needs a KDC: without one it goes again, and the page is back on the first realm.
TEST_F(RealmHostPage, InsertedRealmWithoutKdcIsRemovedAgain)
{
    open(kConf);
    clickEntry(realmList(), QStringLiteral("OTHER.ORG"));
    clickWithDialog("insertRealmButton", "new.realm", {QString()});
    EXPECT_EQ(m_boxes.texts(), QStringList{kReminder});
    EXPECT_EQ(entries(realmList()), (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("OTHER.ORG")}));
    EXPECT_EQ(selected(realmList()), QStringLiteral("EXAMPLE.COM"));
    EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("a:88 admin_server"), QStringLiteral("b")}));
    EXPECT_EQ(realms(), (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("OTHER.ORG")}));

    // Cancelled at once, nothing happens at all.
    m_boxes.clear();
    clickWithDialog("insertRealmButton", nullptr);
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(realms(), (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("OTHER.ORG")}));

    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(krb5Conf(), kConf);
}

TEST_F(RealmHostPage, InsertedRealmWithKdc)
{
    open(kConf);
    clickWithDialog("insertRealmButton", "athena.mit.edu", {QStringLiteral("kerberos.mit.edu")});
    EXPECT_EQ(m_boxes.texts(), QStringList{kReminder});
    EXPECT_EQ(entries(realmList()), (QStringList{QStringLiteral("ATHENA.MIT.EDU"), QStringLiteral("EXAMPLE.COM"),
                                                 QStringLiteral("OTHER.ORG")}));
    EXPECT_EQ(selected(realmList()), QStringLiteral("ATHENA.MIT.EDU"));
    EXPECT_EQ(entries(kdcList()), QStringList{QStringLiteral("kerberos.mit.edu")});
    EXPECT_EQ(kdcs("ATHENA.MIT.EDU"), QStringList{QStringLiteral("kerberos.mit.edu")});
    EXPECT_TRUE(button("removeRealmButton")->isEnabled());

    // A second KDC is selected at once.
    clickWithDialog("insertKdcButton", "kerberos-2.mit.edu");
    EXPECT_EQ(selected(kdcList()), QStringLiteral("kerberos-2.mit.edu"));
    EXPECT_TRUE(button("removeKdcButton")->isEnabled());
    EXPECT_TRUE(button("makeAdminButton")->isEnabled());
    button("makeAdminButton")->click();

    m_boxes.clear();
    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(krbCon(), QByteArray("EXAMPLE.COM\n"
                                   "ATHENA.MIT.EDU kerberos.mit.edu\n"
                                   "ATHENA.MIT.EDU kerberos-2.mit.edu admin server\n"
                                   "EXAMPLE.COM a admin server\n"
                                   "EXAMPLE.COM b\n"
                                   "OTHER.ORG kdc1.other.org\n"));
    // A new section is written in the profile library's order of its relations.
    EXPECT_EQ(krb5Conf(), kConf + "\tATHENA.MIT.EDU = {\n"
                                  "\t\tadmin_server = kerberos-2.mit.edu\n"
                                  "\t\tkdc = kerberos.mit.edu\n"
                                  "\t\tkdc = kerberos-2.mit.edu\n"
                                  "\t}\n");
}

TEST_F(RealmHostPage, RemoveRealm)
{
    open(kConf);
    m_boxes.setNextAnswer(MessageAnswer::No);
    button("removeRealmButton")->click();
    const QString question = QStringLiteral(
        "Your about to remove a Realm, \"EXAMPLE.COM\", and all it's dependents from the list!\n\nContinue?");
    ASSERT_EQ(m_boxes.texts(), QStringList{question});
    EXPECT_EQ(m_boxes.shown().constFirst().caption, QStringLiteral("Tavro32"));
    EXPECT_EQ(realms(), (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("OTHER.ORG")}));

    m_boxes.setNextAnswer(MessageAnswer::Yes);
    button("removeRealmButton")->click();
    EXPECT_EQ(realms(), QStringList{QStringLiteral("OTHER.ORG")});
    EXPECT_EQ(entries(realmList()), QStringList{QStringLiteral("OTHER.ORG")});
    EXPECT_EQ(selected(realmList()), QStringLiteral("OTHER.ORG"));
    EXPECT_EQ(entries(kdcList()), QStringList{QStringLiteral("kdc1.other.org")});
    // The last realm stays.
    EXPECT_FALSE(button("removeRealmButton")->isEnabled());
    EXPECT_TRUE(button("renameRealmButton")->isEnabled());

    m_boxes.clear();
    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(krb5Conf(), QByteArray("[libdefaults]\n"
                                     "\tdefault_realm = EXAMPLE.COM\n"
                                     "\n"
                                     "[realms]\n"
                                     "\tOTHER.ORG = {\n"
                                     "\t\tkdc = kdc1.other.org\n"
                                     "\t}\n"));
    EXPECT_EQ(krbCon(), QByteArray("EXAMPLE.COM\nOTHER.ORG kdc1.other.org\n"));
}

// A renamed realm keeps its KDCs; the default realm page's box shows the new name, and still the old one while
// it is the default realm.
TEST_F(RealmHostPage, RenameKeepsTheKdcs)
{
    QComboBox box;
    realmComboBox = &box;
    open(kConf);
    clickWithDialog("renameRealmButton", "example.net");
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(entries(realmList()), (QStringList{QStringLiteral("EXAMPLE.NET"), QStringLiteral("OTHER.ORG")}));
    EXPECT_EQ(selected(realmList()), QStringLiteral("EXAMPLE.NET"));
    EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("a:88 admin_server"), QStringLiteral("b")}));
    EXPECT_EQ(realms(), (QStringList{QStringLiteral("EXAMPLE.NET"), QStringLiteral("OTHER.ORG")}));
    EXPECT_EQ(kdcs("EXAMPLE.NET"), (QStringList{QStringLiteral("a:88"), QStringLiteral("b")}));
    EXPECT_EQ(admins("EXAMPLE.NET"), QStringList{QStringLiteral("a:88")});
    QStringList inBox;
    for (int row = 0; row < box.count(); ++row)
        inBox.append(box.itemText(row));
    inBox.sort();
    EXPECT_EQ(inBox,
              (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("EXAMPLE.NET"), QStringLiteral("OTHER.ORG")}));
    EXPECT_TRUE(m_page->isModified());
    realmComboBox = nullptr;
}

TEST_F(RealmHostPage, EditKdc)
{
    open(kConf);
    // The admin entry is edited by its host; the mark and the admin_server relation follow.
    clickEntry(kdcList(), QStringLiteral("a:88 admin_server"));
    clickWithDialog("editKdcButton", "c:750");
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("c:750 admin_server"), QStringLiteral("b")}));
    EXPECT_EQ(selected(kdcList()), QStringLiteral("c:750 admin_server"));
    EXPECT_EQ(kdcs("EXAMPLE.COM"), (QStringList{QStringLiteral("c:750"), QStringLiteral("b")}));
    EXPECT_EQ(admins("EXAMPLE.COM"), QStringList{QStringLiteral("c:750")});

    // Make Admin on another entry then takes the mark from the renamed one.
    clickEntry(kdcList(), QStringLiteral("b"));
    button("makeAdminButton")->click();
    EXPECT_EQ(entries(kdcList()), (QStringList{QStringLiteral("c:750"), QStringLiteral("b admin_server")}));

    // Only the letter case changed: no duplicate.
    clickEntry(kdcList(), QStringLiteral("c:750"));
    clickWithDialog("editKdcButton", "C:750");
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(kdcs("EXAMPLE.COM"), (QStringList{QStringLiteral("C:750"), QStringLiteral("b")}));
    EXPECT_EQ(admins("EXAMPLE.COM"), QStringList{QStringLiteral("b")});
}

// The check box writes one dns_lookup_kdc in libdefaults, in place of any there were.
TEST_F(RealmHostPage, DnsLookupCheckBox)
{
    QByteArray conf = kConf;
    conf.replace("\tdefault_realm = EXAMPLE.COM\n",
                 "\tdefault_realm = EXAMPLE.COM\n\tdns_lookup_kdc = no\n\tdns_lookup_kdc = off\n");
    open(conf);
    auto* box = child<QCheckBox>(m_page, "dnsKdcLookupCheckBox");
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_EQ(values({"libdefaults", "dns_lookup_kdc"}), QStringList{QStringLiteral("true")});
    EXPECT_TRUE(m_page->isModified());
    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_TRUE(krbCon().endsWith("OTHER.ORG kdc1.other.org\n.KERBEROS.OPTION. dns\n")) << krbCon().constData();
    EXPECT_TRUE(krb5Conf().contains("\tdefault_realm = EXAMPLE.COM\n\tdns_lookup_kdc = true\n\n"))
        << krb5Conf().constData();

    box->click();
    EXPECT_EQ(values({"libdefaults", "dns_lookup_kdc"}), QStringList{QStringLiteral("false")});
    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(krbCon(), QByteArray("EXAMPLE.COM\n"
                                   "EXAMPLE.COM a admin server\n"
                                   "EXAMPLE.COM b\n"
                                   "OTHER.ORG kdc1.other.org\n"));
    EXPECT_EQ(m_boxes.texts(), QStringList());
}

TEST_F(RealmHostPage, CheckBoxFollowsTheFile)
{
    QByteArray conf = kConf;
    conf.replace("\tdefault_realm = EXAMPLE.COM\n", "\tdefault_realm = EXAMPLE.COM\n\tdns_fallback = yes\n");
    open(conf);
    EXPECT_TRUE(child<QCheckBox>(m_page, "dnsKdcLookupCheckBox")->isChecked());
}

// Cancel throws every edit away: the file stays byte for byte, and the profile says what it says again.
TEST_F(RealmHostPage, CancelLeavesTheFileAsItWas)
{
    const QByteArray conf = "# written by hand\n" + kConf + "\n[domain_realm]\n\t.example.com = EXAMPLE.COM\n";
    open(conf);
    clickWithDialog("insertRealmButton", "new.realm", {QStringLiteral("kdc.new.realm")});
    clickEntry(realmList(), QStringLiteral("EXAMPLE.COM"));
    clickEntry(kdcList(), QStringLiteral("b"));
    button("makeAdminButton")->click();
    kdcList()->dropped(1, 0);
    child<QCheckBox>(m_page, "dnsKdcLookupCheckBox")->click();
    m_boxes.setNextAnswer(MessageAnswer::Yes);
    clickEntry(realmList(), QStringLiteral("OTHER.ORG"));
    button("removeRealmButton")->click();
    ASSERT_EQ(realms(), (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("NEW.REALM")}));

    m_sheet->cancelButton()->click();
    EXPECT_EQ(krb5Conf(), conf);
    EXPECT_FALSE(QFile::exists(krbConPath));
    EXPECT_EQ(realms(), (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("OTHER.ORG")}));
    EXPECT_EQ(kdcs("EXAMPLE.COM"), (QStringList{QStringLiteral("a:88"), QStringLiteral("b")}));
    EXPECT_EQ(admins("EXAMPLE.COM"), QStringList{QStringLiteral("a:88")});
    EXPECT_EQ(values({"libdefaults", "dns_lookup_kdc"}), QStringList());
    const QString question = QStringLiteral(
        "Your about to remove a Realm, \"OTHER.ORG\", and all it's dependents from the list!\n\nContinue?");
    EXPECT_EQ(m_boxes.texts(), (QStringList{kReminder, question}));
}

const QByteArray kThreeKdcs = "[realms]\n"
                              "\tEXAMPLE.COM = {\n"
                              "\t\tkdc = kdc1\n"
                              "\t\tkdc = kdc2\n"
                              "\t\tkdc = kdc3\n"
                              "\t\tkpasswd_server = kdc1\n"
                              "\t}\n";

// A drop moves the entry in front of the one it is dropped on and writes the kdc relations in the new order; the
// realm's other relations stay. On itself or on the entry below it nothing changes.
TEST_F(RealmHostPage, DropReordersTheKdcs)
{
    struct Case
    {
        int source;
        int target;
        QStringList order; ///< empty: nothing changes
    };
    const QStringList unchanged{QStringLiteral("kdc1"), QStringLiteral("kdc2"), QStringLiteral("kdc3")};
    const Case cases[] = {
        {2, 0, {QStringLiteral("kdc3"), QStringLiteral("kdc1"), QStringLiteral("kdc2")}},
        {0, 2, {QStringLiteral("kdc2"), QStringLiteral("kdc1"), QStringLiteral("kdc3")}},
        {2, 1, {QStringLiteral("kdc1"), QStringLiteral("kdc3"), QStringLiteral("kdc2")}},
        {1, 1, {}},
        {1, 2, {}},
        {-1, 0, {}},
        {0, -1, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.source << " onto " << test.target);
        CloseProfileHandle();
        open(kThreeKdcs);
        ASSERT_EQ(entries(kdcList()), unchanged);
        const bool moved = kdcList()->dropped(test.source, test.target);
        EXPECT_EQ(moved, !test.order.isEmpty());
        EXPECT_EQ(m_page->isModified(), moved);
        const QStringList order = moved ? test.order : unchanged;
        EXPECT_EQ(entries(kdcList()), order);
        EXPECT_EQ(kdcs("EXAMPLE.COM"), order);
        EXPECT_EQ(values({"realms", "EXAMPLE.COM", "kpasswd_server"}), QStringList{QStringLiteral("kdc1")});
        if (moved) {
            EXPECT_EQ(selected(kdcList()), test.order.at(test.target < test.source ? test.target : test.target - 1));
        }
    }
    EXPECT_EQ(m_boxes.texts(), QStringList());
}

TEST_F(RealmHostPage, DroppedOrderIsSaved)
{
    open(kThreeKdcs);
    ASSERT_TRUE(kdcList()->dropped(2, 0));
    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(krb5Conf(), QByteArray("[realms]\n"
                                     "\tEXAMPLE.COM = {\n"
                                     "\t\tkdc = kdc3\n"
                                     "\t\tkdc = kdc1\n"
                                     "\t\tkdc = kdc2\n"
                                     "\t\tkpasswd_server = kdc1\n"
                                     "\t}\n"));
    EXPECT_EQ(krbCon(), QByteArray("EXAMPLE.COM\nEXAMPLE.COM kdc3\nEXAMPLE.COM kdc1\nEXAMPLE.COM kdc2\n"));
}

// A dropped admin entry stays the admin server: its admin_server relation is written again.
TEST_F(RealmHostPage, DroppedAdminEntryStaysMarked)
{
    QByteArray conf = kThreeKdcs;
    conf.replace("\t\tkpasswd_server", "\t\tadmin_server = kdc2\n\t\tkpasswd_server");
    open(conf);
    ASSERT_EQ(entries(kdcList()),
              (QStringList{QStringLiteral("kdc1"), QStringLiteral("kdc2 admin_server"), QStringLiteral("kdc3")}));
    ASSERT_TRUE(kdcList()->dropped(1, 0));
    EXPECT_EQ(entries(kdcList()),
              (QStringList{QStringLiteral("kdc2 admin_server"), QStringLiteral("kdc1"), QStringLiteral("kdc3")}));
    EXPECT_EQ(kdcs("EXAMPLE.COM"),
              (QStringList{QStringLiteral("kdc2"), QStringLiteral("kdc1"), QStringLiteral("kdc3")}));
    EXPECT_EQ(admins("EXAMPLE.COM"), QStringList{QStringLiteral("kdc2")});
    // The buttons follow the moved entry, which is selected.
    EXPECT_FALSE(button("makeAdminButton")->isEnabled());
    EXPECT_TRUE(button("removeAdminButton")->isEnabled());
}

/// Presses the left button on the list at `from`, moves in steps to `to`, runs `whileDragging` and lets go there.
void dragWithMouse(CTavroDragListBox* list, QPoint from, QPoint to, const std::function<void()>& whileDragging)
{
    QWidget* viewport = list->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    const int steps = 8;
    for (int step = 1; step <= steps; ++step)
        QTest::mouseMove(viewport, from + (to - from) * step / steps);
    whileDragging();
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
}

// The same with the mouse: the insertion mark shows on the entry under the pointer while the button is held.
TEST_F(RealmHostPage, DragWithTheMouse)
{
    open(kThreeKdcs);
    CTavroDragListBox* list = kdcList();
    const QPoint kdc1 = list->visualItemRect(list->item(0)).center();
    const QPoint kdc3 = list->visualItemRect(list->item(2)).center();
    bool dragging = false;
    int mark = -1;
    dragWithMouse(list, kdc3, kdc1, [&] {
        dragging = list->isDragging();
        mark = list->insertMark();
    });
    EXPECT_TRUE(dragging);
    EXPECT_EQ(mark, 0);
    EXPECT_FALSE(list->isDragging());
    EXPECT_EQ(list->insertMark(), -1);
    EXPECT_EQ(entries(list), (QStringList{QStringLiteral("kdc3"), QStringLiteral("kdc1"), QStringLiteral("kdc2")}));
    EXPECT_EQ(kdcs("EXAMPLE.COM"),
              (QStringList{QStringLiteral("kdc3"), QStringLiteral("kdc1"), QStringLiteral("kdc2")}));
    EXPECT_TRUE(m_page->isModified());

    // Let go below the last entry, on no entry: nothing moves. Escape during a drag cancels it.
    const QPoint below(kdc1.x(), list->visualItemRect(list->item(2)).bottom() + 10);
    ASSERT_LT(below.y(), list->viewport()->height());
    dragWithMouse(list, kdc1, below, [&] { mark = list->insertMark(); });
    EXPECT_EQ(mark, -1);
    dragWithMouse(list, list->visualItemRect(list->item(0)).center(), list->visualItemRect(list->item(2)).center(),
                  [&] {
                      QTest::keyClick(list, Qt::Key_Escape);
                      dragging = list->isDragging();
                      mark = list->insertMark();
                  });
    EXPECT_FALSE(dragging);
    EXPECT_EQ(mark, -1);
    EXPECT_EQ(entries(list), (QStringList{QStringLiteral("kdc3"), QStringLiteral("kdc1"), QStringLiteral("kdc2")}));
    EXPECT_EQ(kdcs("EXAMPLE.COM"),
              (QStringList{QStringLiteral("kdc3"), QStringLiteral("kdc1"), QStringLiteral("kdc2")}));
}

// A realm without KDCs can be neither removed nor renamed; the next realm with KDCs has both buttons back.
TEST_F(RealmHostPage, RealmWithoutKdcs)
{
    open(kConf + "\tEMPTY.REALM = {\n\t\tkpasswd_server = pw.empty.realm\n\t}\n");
    ASSERT_EQ(selected(realmList()), QStringLiteral("EMPTY.REALM"));
    EXPECT_EQ(kdcList()->count(), 0);
    EXPECT_TRUE(button("insertRealmButton")->isEnabled());
    EXPECT_FALSE(button("removeRealmButton")->isEnabled());
    EXPECT_FALSE(button("renameRealmButton")->isEnabled());
    clickEntry(realmList(), QStringLiteral("EXAMPLE.COM"));
    EXPECT_TRUE(button("removeRealmButton")->isEnabled());
    EXPECT_TRUE(button("renameRealmButton")->isEnabled());
}

/// A krb5.conf as people write them: comments, tabs and blanks mixed, ports, an includedir of drop-in files and
/// a section no Kerberos library knows.
QByteArray realWorldConf(const QString& dropIns)
{
    return "# Kerberos configuration of the example site.\n"
           "# Edited by hand: keep the comments.\n"
           "\n"
           "includedir " +
           QFile::encodeName(dropIns) +
           "\n"
           "\n"
           "[libdefaults]\n"
           "    default_realm = EXAMPLE.COM\n"
           "\tdns_lookup_realm = false\n"
           "    # no DNS for the KDCs here\n"
           "\tdns_lookup_kdc = false\n"
           "  ticket_lifetime = 24h\n"
           "\n"
           "[realms]\n"
           "    EXAMPLE.COM = {\n"
           "\tkdc = kdc1.example.com:88\n"
           "        kdc = kdc2.example.com\n"
           "\tkdc = kdc3.example.com:750\n"
           "        admin_server = kdc1.example.com:88\n"
           "\tkpasswd_server = kdc1.example.com:464\n"
           "    }\n"
           "\n"
           "\tOLD.EXAMPLE.ORG = {\n"
           "\t\tkdc = old-kdc.example.org\n"
           "\t}\n"
           "\n"
           "    LAB.EXAMPLE.COM = {\n"
           "        kdc = lab-kdc.example.com\n"
           "        # the second KDC of the lab is on order\n"
           "    }\n"
           "\n"
           "[domain_realm]\n"
           "\t.example.com = EXAMPLE.COM\n"
           "    example.com = EXAMPLE.COM\n"
           "\n"
           "[site_specific]\n"
           "    backup = {\n"
           "\t   host = backup.example.com\n"
           "    }\n";
}

const QByteArray kDropIn = "# from the package\n[capaths]\n\tEXAMPLE.COM = {\n\t\tLAB.EXAMPLE.COM = .\n\t}\n";

TEST_F(RealmHostPage, RealWorldFileChangesOnlyInTheEditedLines)
{
    const QString dropIns = path(QStringLiteral("krb5.conf.d"));
    ASSERT_TRUE(QDir().mkpath(dropIns));
    writeBytes(dropIns + QStringLiteral("/site.conf"), kDropIn);
    const QByteArray original = realWorldConf(dropIns);
    open(original);
    ASSERT_EQ(entries(realmList()), (QStringList{QStringLiteral("EXAMPLE.COM"), QStringLiteral("LAB.EXAMPLE.COM"),
                                                 QStringLiteral("OLD.EXAMPLE.ORG")}));
    ASSERT_EQ(entries(kdcList()),
              (QStringList{QStringLiteral("kdc1.example.com:88 admin_server"), QStringLiteral("kdc2.example.com"),
                           QStringLiteral("kdc3.example.com:750")}));

    // EXAMPLE.COM: kdc3 dragged onto kdc1, kdc2 removed.
    ASSERT_TRUE(kdcList()->dropped(2, 0));
    clickEntry(kdcList(), QStringLiteral("kdc2.example.com"));
    m_boxes.setNextAnswer(MessageAnswer::Yes);
    button("removeKdcButton")->click();
    // LAB.EXAMPLE.COM: a second KDC, made the admin server.
    clickEntry(realmList(), QStringLiteral("LAB.EXAMPLE.COM"));
    clickWithDialog("insertKdcButton", "lab-kdc2.example.com");
    button("makeAdminButton")->click();
    // OLD.EXAMPLE.ORG goes, NEW.EXAMPLE.NET comes.
    clickEntry(realmList(), QStringLiteral("OLD.EXAMPLE.ORG"));
    m_boxes.setNextAnswer(MessageAnswer::Yes);
    button("removeRealmButton")->click();
    clickWithDialog("insertRealmButton", "new.example.net", {QStringLiteral("kdc.example.net:88")});
    child<QCheckBox>(m_page, "dnsKdcLookupCheckBox")->click();
    m_boxes.clear();

    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(m_boxes.texts(), QStringList());
    QByteArray expected = original;
    replaceOnce(&expected, "\tdns_lookup_kdc = false\n", "\tdns_lookup_kdc = true\n");
    replaceOnce(&expected,
                "\tkdc = kdc1.example.com:88\n        kdc = kdc2.example.com\n\tkdc = kdc3.example.com:750\n",
                "\tkdc = kdc3.example.com:750\n\tkdc = kdc1.example.com:88\n");
    replaceOnce(&expected, "\tOLD.EXAMPLE.ORG = {\n\t\tkdc = old-kdc.example.org\n\t}\n", "");
    replaceOnce(&expected, "        kdc = lab-kdc.example.com\n",
                "        kdc = lab-kdc.example.com\n"
                "        admin_server = lab-kdc2.example.com\n"
                "        kdc = lab-kdc2.example.com\n");
    replaceOnce(&expected, "    }\n\n[domain_realm]",
                "    }\n    NEW.EXAMPLE.NET = {\n        kdc = kdc.example.net:88\n    }\n\n[domain_realm]");
    EXPECT_EQ(krb5Conf(), expected);
    EXPECT_EQ(readBytes(dropIns + QStringLiteral("/site.conf")), kDropIn);
    EXPECT_EQ(QDir(dropIns).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("site.conf")});
    EXPECT_EQ(krbCon(), QByteArray("EXAMPLE.COM\n"
                                   "EXAMPLE.COM kdc3.example.com\n"
                                   "EXAMPLE.COM kdc1.example.com admin server\n"
                                   "LAB.EXAMPLE.COM lab-kdc.example.com\n"
                                   "LAB.EXAMPLE.COM lab-kdc2.example.com admin server\n"
                                   "NEW.EXAMPLE.NET kdc.example.net\n"
                                   ".KERBEROS.OPTION. dns\n"));
}

/// "accepted" or "refused", then each box shown: its text and, on the next line, its detail.
std::string outcomeOf(bool accepted, const tavro::RecordingMessageBoxes& boxes)
{
    std::string outcome = accepted ? "accepted" : "refused";
    for (const tavro::MessageRequest& box : boxes.shown())
        outcome += "\n" + box.text.toStdString() + "\n" + box.detail.toStdString();
    return outcome;
}

class RealmHostPageFaults : public RealmHostPage
{
protected:
    void SetUp() override
    {
        RealmHostPage::SetUp();
        // The plain user must reach the folder and read what is in it.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    }

    void TearDown() override
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
        if (!m_krb4Folder.isEmpty())
            ::chmod(QFile::encodeName(m_krb4Folder).constData(), 0700);
        RealmHostPage::TearDown();
    }

    /// Opens the page and inserts a KDC, the edit to save.
    void openAndEdit()
    {
        open(kConf);
        clickWithDialog("insertKdcButton", "c");
        ASSERT_EQ(kdcs("EXAMPLE.COM"), (QStringList{QStringLiteral("a:88"), QStringLiteral("b"), QStringLiteral("c")}));
    }

    std::string apply()
    {
        m_boxes.clear();
        const bool accepted = m_page->onApply();
        return outcomeOf(accepted, m_boxes);
    }

    void chownToNobody(const QString& file)
    {
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0) << file.toStdString();
    }

    QString m_krb4Folder;
};

// The folder of krb5.conf may not be written: the user is told why, the page stays open, and nothing changes,
// neither krb5.conf nor KRB.CON, which is regenerated only after the profile was saved.
TEST_F(RealmHostPageFaults, ReadOnlyFolder)
{
    openAndEdit();
    chownToNobody(krb5ConfPath());
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);
    const std::string outcome = asPlainUser([this] { return apply(); });
    EXPECT_EQ(outcome.rfind("refused\n" + saveError("OnApply", 20).toStdString() + "\n", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("Permission denied"), std::string::npos) << outcome;
    EXPECT_EQ(krb5Conf(), kConf);
    EXPECT_FALSE(QFile::exists(krbConPath));
}

// Only KRB.CON's folder may not be written: krb5.conf is saved, KRB.CON stays as it was, and the page stays
// open so that Apply can be tried again.
TEST_F(RealmHostPageFaults, KrbConFolderReadOnly)
{
    m_krb4Folder = path(QStringLiteral("krb4"));
    ASSERT_TRUE(QDir().mkpath(m_krb4Folder));
    krbConPath = m_krb4Folder + QStringLiteral("/KRB.CON");
    const QByteArray oldKrbCon = "EXAMPLE.COM\nEXAMPLE.COM old-kdc\n";
    writeBytes(krbConPath, oldKrbCon);
    chownToNobody(krbConPath);
    ASSERT_EQ(::chmod(QFile::encodeName(m_krb4Folder).constData(), 0555), 0);
    // The profile's private copy must be where the plain user can find it.
    const QString runtime = path(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0755), 0);
    const tavro::test::ScopedEnv privateFolder("XDG_RUNTIME_DIR", runtime);
    openAndEdit();
    chownToNobody(m_dir.path());
    chownToNobody(krb5ConfPath());
    const std::string outcome = asPlainUser([this] { return apply(); });
    const std::string message = "refused\nOnApply::Can't open Configuration File: " + krbConPath.toStdString() + "\n";
    EXPECT_EQ(outcome.substr(0, message.size()), message) << outcome;
    EXPECT_NE(outcome.find("Permission denied"), std::string::npos) << outcome;
    EXPECT_EQ(readBytes(krbConPath), oldKrbCon);
    EXPECT_TRUE(krb5Conf().contains("\t\tkdc = c\n")) << krb5Conf().constData();
}

// A full disk: the new krb5.conf cannot be written whole, so the old one stays. (The limit lets the writer make
// its private copy of the old file, the size it is now, and stops the new, larger one.)
TEST_F(RealmHostPageFaults, FullDisk)
{
    openAndEdit();
    const std::string outcome = withFileSizeLimit(kConf.size() + 4, [this] { return apply(); });
    EXPECT_EQ(outcome.rfind("refused\n" + saveError("OnApply", 20).toStdString() + "\n", 0), 0u) << outcome;
    EXPECT_NE(outcome.find("File too large"), std::string::npos) << outcome;
    EXPECT_EQ(krb5Conf(), kConf);
    EXPECT_FALSE(QFile::exists(krbConPath));
}

// The same for KRB.CON, here larger than krb5.conf (a long realm name on every line): the old one stays whole.
TEST_F(RealmHostPageFaults, FullDiskForKrbCon)
{
    QByteArray conf = "[realms]\n\tA.LONG.REALM.NAME.OF.THE.EXAMPLE.COM = {\n";
    for (char host = 'a'; host <= 'j'; ++host)
        conf += QByteArray("\t\tkdc = ") + host + '\n';
    conf += "\t}\n";
    const QByteArray oldKrbCon = "EXAMPLE.COM\nEXAMPLE.COM a\n";
    writeBytes(krbConPath, oldKrbCon);
    open(conf);
    const std::string outcome = withFileSizeLimit(conf.size() + 4, [this] { return apply(); });
    const std::string message = "refused\nOnApply::Can't open Configuration File: " + krbConPath.toStdString() + "\n";
    EXPECT_EQ(outcome.substr(0, message.size()), message) << outcome;
    EXPECT_NE(outcome.find("File too large"), std::string::npos) << outcome;
    EXPECT_EQ(readBytes(krbConPath), oldKrbCon);
    EXPECT_EQ(krb5Conf(), conf);
}

// Another program saved krb5.conf meanwhile: it is not overwritten, and OK keeps the sheet open with the edits.
TEST_F(RealmHostPageFaults, FileChangedBehindOurBack)
{
    openAndEdit();
    const QByteArray theirs = kConf + "\n[domain_realm]\n\t.example.com = EXAMPLE.COM\n";
    writeBytes(krb5ConfPath(), theirs);
    m_boxes.clear();
    m_sheet->okButton()->click();
    EXPECT_TRUE(m_sheet->isVisible());
    ASSERT_EQ(m_boxes.shown().size(), 1);
    EXPECT_EQ(m_boxes.shown().constFirst().text, saveError("OnApply", 20));
    EXPECT_EQ(m_boxes.shown().constFirst().caption, QStringLiteral("Tavro"));
    EXPECT_TRUE(m_boxes.shown().constFirst().detail.contains(QStringLiteral("changed")))
        << m_boxes.shown().constFirst().detail.toStdString();
    EXPECT_EQ(krb5Conf(), theirs);
    EXPECT_FALSE(QFile::exists(krbConPath));
    EXPECT_EQ(entries(kdcList()),
              (QStringList{QStringLiteral("a:88 admin_server"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(m_page->isModified());
}

// Without a configuration file the page opens empty, says so, and offers nothing to remove or rename.
TEST_F(RealmHostPage, NoConfigurationFile)
{
    openOnFile();
    ASSERT_EQ(m_boxes.shown().size(), 1);
    EXPECT_EQ(m_boxes.shown().constFirst().text, saveError("OnInitDialog", 20));
    EXPECT_FALSE(m_boxes.shown().constFirst().detail.isEmpty());
    EXPECT_EQ(realmList()->count(), 0);
    EXPECT_FALSE(button("removeRealmButton")->isEnabled());
    EXPECT_FALSE(button("renameRealmButton")->isEnabled());
    EXPECT_FALSE(button("removeKdcButton")->isEnabled());
}

// A file without [realms]: no realm to show, and the first realm makes the section.
TEST_F(RealmHostPage, NoRealmsSection)
{
    open("[libdefaults]\n\tdns_lookup_kdc = true\n");
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(realmList()->count(), 0);
    EXPECT_TRUE(child<QCheckBox>(m_page, "dnsKdcLookupCheckBox")->isChecked());
    clickWithDialog("insertRealmButton", "example.com", {QStringLiteral("kdc.example.com")});
    EXPECT_EQ(m_boxes.texts(), QStringList{kReminder});
    ASSERT_TRUE(m_sheet->applyPages());
    EXPECT_EQ(krb5Conf(), QByteArray("[libdefaults]\n\tdns_lookup_kdc = true\n"
                                     "\n[realms]\n\tEXAMPLE.COM = {\n\t\tkdc = kdc.example.com\n\t}\n"));
    EXPECT_EQ(krbCon(), QByteArray("EXAMPLE.COM\nEXAMPLE.COM kdc.example.com\n.KERBEROS.OPTION. dns\n"));
}

// Cancel reads the file again; when it is gone, the user is told.
TEST_F(RealmHostPage, CancelWithTheFileGone)
{
    open(kConf);
    ASSERT_TRUE(QFile::remove(krb5ConfPath()));
    m_sheet->cancelButton()->click();
    ASSERT_EQ(m_boxes.shown().size(), 1);
    EXPECT_EQ(m_boxes.shown().constFirst().text,
              QStringLiteral("OnButtonRealmHostAdd::There is an error, profile will not be initialized!!!") +
                  spaces(20) + QStringLiteral("\nIf this error persist, contact your administrator."));
    EXPECT_FALSE(m_sheet->isVisible());
}

} // namespace
