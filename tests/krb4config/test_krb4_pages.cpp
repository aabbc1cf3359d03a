// SPDX-License-Identifier: GPL-2.0-or-later
// The Kerberos 4 pages of the Kerberos properties sheet, on real KRB.CON and KRBREALM.CON files in the test's
// folder: what they show, their add, edit and remove dialogs, the refusals, and what Apply writes or, when it
// cannot, says.
#include "tests/support/SheetTestSupport.h"

#include "krb4config/CKrb4AddToDomainRealmList.h"
#include "krb4config/CKrb4AddToRealmHostList.h"
#include "krb4config/CKrb4DomainRealmMaintenance.h"
#include "krb4config/CKrb4EditDomainRealmList.h"
#include "krb4config/CKrb4EditRealmHostList.h"
#include "krb4config/CKrb4RealmHostMaintenance.h"
#include "platform/CTavroPropertySheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <sys/stat.h>

#include <memory>
#include <string>

using tavro::MessageAnswer;
using tavro::MessageRequest;
using tavro::test::asPlainUser;
using tavro::test::child;
using tavro::test::readBytes;
using tavro::test::waitUntil;
using tavro::test::whenModal;
using tavro::test::withFileSizeLimit;
using tavro::test::writeBytes;

namespace {

/// A file's bytes as a string, so that a failure shows them.
std::string fileText(const QString& path)
{
    return readBytes(path).toStdString();
}

QStringList listed(QWidget* page, const char* listName)
{
    QStringList texts;
    const auto* list = child<QListWidget>(page, listName);
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

/// What a box said: its text, and its detail (a writer's reason) on a line of its own when it has one.
std::string said(const MessageRequest& box)
{
    return (box.detail.isEmpty() ? box.text : box.text + QLatin1Char('\n') + box.detail).toStdString();
}

class Krb4Pages : public tavro::test::SheetTest
{
protected:
    void SetUp() override
    {
        SheetTest::SetUp();
        onlyKerberos4();
    }

    /// Shows the page in a sheet, as the user first sees it, with what it found on reading already said.
    template <typename Page> Page* openPage()
    {
        m_sheet = std::make_unique<CTavroPropertySheet>(QStringLiteral("Kerberos Properties"));
        auto* page = new Page;
        m_sheet->addPage(page);
        m_sheet->show();
        waitUntil([page] { return page->isVisible(); });
        // The page's first message is posted when it is shown.
        QCoreApplication::processEvents();
        return page;
    }

    void click(QWidget* page, const char* buttonName) { child<QPushButton>(page, buttonName)->click(); }

    /// Answers the realm/host dialog the next click opens: realm typed, host set, the administration server
    /// chosen or not, OK.
    void answerRealmHost(const QString& realm, const QString& host, bool admin)
    {
        whenModal<QDialog>([realm, host, admin](QDialog* dialog) {
            auto* realmEdit = child<QLineEdit>(dialog, "realmEdit");
            realmEdit->clear();
            QTest::keyClicks(realmEdit, realm);
            child<QLineEdit>(dialog, "hostEdit")->setText(host);
            child<QRadioButton>(dialog, admin ? "adminServerRadioButton" : "noAdminServerRadioButton")->click();
            child<QPushButton>(dialog, "okButton")->click();
        });
    }

    /// Answers the domain/realm dialog the next click opens: domain set, realm typed, OK.
    void answerDomainRealm(const QString& domain, const QString& realm)
    {
        whenModal<QDialog>([domain, realm](QDialog* dialog) {
            child<QLineEdit>(dialog, "domainEdit")->setText(domain);
            auto* realmEdit = child<QLineEdit>(dialog, "realmEdit");
            realmEdit->clear();
            QTest::keyClicks(realmEdit, realm);
            child<QPushButton>(dialog, "okButton")->click();
        });
    }

    void selectRow(QWidget* page, const char* listName, int row)
    {
        child<QListWidget>(page, listName)->setCurrentRow(row);
    }

    std::unique_ptr<CTavroPropertySheet> m_sheet;
};

// ---- Realm/Host Maintenance (KRB.CON) ----

TEST_F(Krb4Pages, MissingKrbConShowsTheBuiltInEntryAndApplyCreatesTheFile)
{
    auto* page = openPage<CKrb4RealmHostMaintenance>();
    EXPECT_EQ(listed(page, "realmHostListBox"), QStringList{QStringLiteral("EXAMPLE.COM kerberos.example.com")});
    EXPECT_FALSE(child<QCheckBox>(page, "dnsKdcLookupCheckBox")->isChecked());
    EXPECT_TRUE(child<QPushButton>(page, "editRealmHostButton")->isEnabled());

    m_sheet->okButton()->click();
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(fileText(krbConPath), "\nEXAMPLE.COM kerberos.example.com\n");
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

// The dns option line stays while the box stays checked, and goes when the user clears it.
TEST_F(Krb4Pages, DnsOptionLineIsKeptOrDropped)
{
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "cleared" : "kept");
        writeBytes(krbConPath, "A.TEST\nA.TEST kdc.a.test\n.KERBEROS.OPTION. dns\n");
        auto* page = openPage<CKrb4RealmHostMaintenance>();
        auto* dns = child<QCheckBox>(page, "dnsKdcLookupCheckBox");
        EXPECT_TRUE(dns->isChecked());
        if (clear)
            dns->click();
        EXPECT_EQ(m_sheet->applyButton()->isEnabled(), clear);
        m_sheet->okButton()->click();
        EXPECT_EQ(fileText(krbConPath),
                  clear ? "A.TEST\nA.TEST kdc.a.test\n" : "A.TEST\nA.TEST kdc.a.test\n.KERBEROS.OPTION. dns\n");
    }
}

// Add writes "admin server", the edit dialog "admin_server"; it opens with the choice the entry's words make.
TEST_F(Krb4Pages, AdministrationServerMarks)
{
    writeBytes(krbConPath, "A.TEST\nA.TEST kdc.a.test\n");
    currentDefaultRealm = QStringLiteral("A.TEST");
    auto* page = openPage<CKrb4RealmHostMaintenance>();

    // The realm field turns what is typed into capitals.
    answerRealmHost(QStringLiteral("b.test"), QStringLiteral("kdc.b.test"), true);
    click(page, "addRealmHostButton");
    EXPECT_EQ(listed(page, "realmHostListBox"),
              (QStringList{QStringLiteral("B.TEST kdc.b.test admin server"), QStringLiteral("A.TEST kdc.a.test")}));
    EXPECT_EQ(child<QListWidget>(page, "realmHostListBox")->currentRow(), 0);
    EXPECT_TRUE(m_sheet->applyButton()->isEnabled());

    const auto editOpensWith = [this, page](bool admin) {
        bool adminChosen = !admin;
        whenModal<CKrb4EditRealmHostList>([&adminChosen](CKrb4EditRealmHostList* dialog) {
            adminChosen = child<QRadioButton>(dialog, "adminServerRadioButton")->isChecked();
            EXPECT_EQ(child<QLineEdit>(dialog, "realmEdit")->text(), QStringLiteral("B.TEST"));
            EXPECT_EQ(child<QLineEdit>(dialog, "hostEdit")->text(), QStringLiteral("kdc.b.test"));
            child<QPushButton>(dialog, "okButton")->click();
        });
        click(page, "editRealmHostButton");
        EXPECT_EQ(adminChosen, admin);
    };
    editOpensWith(true);
    EXPECT_EQ(listed(page, "realmHostListBox").value(0), QStringLiteral("B.TEST kdc.b.test admin_server"));
    editOpensWith(true);
    answerRealmHost(QStringLiteral("B.TEST"), QStringLiteral("kdc.b.test"), false);
    click(page, "editRealmHostButton");
    EXPECT_EQ(listed(page, "realmHostListBox").value(0), QStringLiteral("B.TEST kdc.b.test"));
    editOpensWith(false);

    m_sheet->okButton()->click();
    EXPECT_EQ(fileText(krbConPath), "A.TEST\nB.TEST kdc.b.test\nA.TEST kdc.a.test\n");
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

// Letter case does not make an entry new: Add names the new entry, Edit the edited one.
TEST_F(Krb4Pages, RealmHostDuplicatesAreRefusedIgnoringCase)
{
    writeBytes(krbConPath, "A.TEST\nA.TEST kdc.a.test\nB.TEST kdc.b.test\n");
    currentDefaultRealm = QStringLiteral("A.TEST");
    auto* page = openPage<CKrb4RealmHostMaintenance>();

    answerRealmHost(QStringLiteral("a.test"), QStringLiteral("KDC.A.test"), false);
    click(page, "addRealmHostButton");
    selectRow(page, "realmHostListBox", 1);
    answerRealmHost(QStringLiteral("A.TEST"), QStringLiteral("kdc.A.TEST"), false);
    click(page, "editRealmHostButton");

    ASSERT_EQ(m_boxes.shown().size(), 2);
    EXPECT_EQ(said(m_boxes.shown()[0]), "OnButtonRealmHostAdd::Found a Duplicate Item!\nCan't add to List: A.TEST "
                                        "KDC.A.test");
    EXPECT_EQ(m_boxes.shown()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(said(m_boxes.shown()[1]), "OnButtonRealmHostEdit::Found a Duplicate!\nCan't add to List: A.TEST "
                                        "kdc.A.TEST");
    EXPECT_EQ(listed(page, "realmHostListBox"),
              (QStringList{QStringLiteral("A.TEST kdc.a.test"), QStringLiteral("B.TEST kdc.b.test")}));
    EXPECT_FALSE(m_sheet->applyButton()->isEnabled());
}

// An edit that changes only letter case is taken; a line the bootstrap wrote with a tab opens as realm and host.
TEST_F(Krb4Pages, RealmHostEditOfLetterCaseAndOfATabLine)
{
    writeBytes(krbConPath, "A.TEST\nA.TEST\tkdc.a.test\n");
    currentDefaultRealm = QStringLiteral("A.TEST");
    auto* page = openPage<CKrb4RealmHostMaintenance>();

    whenModal<CKrb4EditRealmHostList>([](CKrb4EditRealmHostList* dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "realmEdit")->text(), QStringLiteral("A.TEST"));
        EXPECT_EQ(child<QLineEdit>(dialog, "hostEdit")->text(), QStringLiteral("kdc.a.test"));
        EXPECT_TRUE(child<QRadioButton>(dialog, "noAdminServerRadioButton")->isChecked());
        child<QLineEdit>(dialog, "hostEdit")->setText(QStringLiteral("KDC.A.TEST"));
        child<QPushButton>(dialog, "okButton")->click();
    });
    click(page, "editRealmHostButton");
    EXPECT_EQ(listed(page, "realmHostListBox"), QStringList{QStringLiteral("A.TEST KDC.A.TEST")});
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

// Both dialogs of each page refuse an empty field and a field with a blank inside, and stay open.
TEST_F(Krb4Pages, DialogsRefuseEmptyFieldsAndBlanks)
{
    struct Case
    {
        std::function<std::unique_ptr<QDialog>()> make;
        const char* first;
        const char* second;
        QString bothMessage;
    };
    const QString realmHost = QStringLiteral("OnOK::Both Realm and Host fields must be filled in!");
    const std::vector<Case> cases = {
        {[] { return std::make_unique<CKrb4AddToRealmHostList>(); }, "realmEdit", "hostEdit", realmHost},
        {[] { return std::make_unique<CKrb4EditRealmHostList>(QStringLiteral("A.TEST kdc"), false); }, "realmEdit",
         "hostEdit", realmHost},
        {[] { return std::make_unique<CKrb4AddToDomainRealmList>(); }, "domainEdit", "realmEdit",
         QStringLiteral("OnOK::Both Realm and Domain-Host fields must be filled in!")},
        {[] { return std::make_unique<CKrb4EditDomainRealmList>(QStringLiteral(".a.test A.TEST")); }, "domainEdit",
         "realmEdit", QStringLiteral("OnOK::Both Domain-Host and Realm fields must be filled in!")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bothMessage.toStdString());
        m_boxes.clear();
        std::unique_ptr<QDialog> dialog = test.make();
        dialog->show();
        auto* first = child<QLineEdit>(dialog.get(), test.first);
        auto* second = child<QLineEdit>(dialog.get(), test.second);
        auto* ok = child<QPushButton>(dialog.get(), "okButton");
        for (const auto& [firstText, secondText] :
             {std::pair{"   ", "x"}, std::pair{"x", ""}, std::pair{"A B", "x"}, std::pair{"x", "x\ty"}}) {
            first->setText(QLatin1String(firstText));
            second->setText(QLatin1String(secondText));
            ok->click();
        }
        EXPECT_EQ(m_boxes.texts(),
                  (QStringList{test.bothMessage, test.bothMessage, QStringLiteral("OnOK::Illegal space found!"),
                               QStringLiteral("OnOK::Illegal space found!")}));
        EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Tavro"));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // Blanks around the words are trimmed away.
        first->setText(QStringLiteral("  x  "));
        second->setText(QStringLiteral(" y"));
        ok->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
}

// The realm fields turn what the user types into capitals, and leave the letters that were there as they are:
// realm names are case-sensitive.
TEST_F(Krb4Pages, RealmFieldsCapitaliseWhatIsTyped)
{
    CKrb4EditDomainRealmList dialog(QStringLiteral("host.a.test mixed.Realm"));
    dialog.show();
    auto* realm = child<QLineEdit>(&dialog, "realmEdit");
    EXPECT_EQ(realm->text(), QStringLiteral("mixed.Realm"));
    realm->setCursorPosition(5);
    QTest::keyClicks(realm, QStringLiteral("ab"));
    realm->end(false);
    QTest::keyClicks(realm, QStringLiteral("s"));
    EXPECT_EQ(realm->text(), QStringLiteral("mixedAB.RealmS"));
    EXPECT_EQ(dialog.realm(), QStringLiteral("mixedAB.RealmS"));
    // The domain field takes what is typed as it is.
    QTest::keyClicks(child<QLineEdit>(&dialog, "domainEdit"), QStringLiteral("x"));
    EXPECT_EQ(dialog.domain(), QStringLiteral("host.a.testx"));
}

// Removing asks first; removing the last entry disables Remove and Edit, and adding one enables them again.
TEST_F(Krb4Pages, RemovingTheLastRealmHostEntry)
{
    writeBytes(krbConPath, "A.TEST\nA.TEST kdc.a.test\n");
    currentDefaultRealm = QStringLiteral("A.TEST");
    auto* page = openPage<CKrb4RealmHostMaintenance>();
    m_boxes.setNextAnswer(MessageAnswer::No);
    click(page, "removeRealmHostButton");
    EXPECT_EQ(listed(page, "realmHostListBox").size(), 1);
    m_boxes.setNextAnswer(MessageAnswer::Yes);
    click(page, "removeRealmHostButton");
    EXPECT_TRUE(listed(page, "realmHostListBox").isEmpty());

    ASSERT_EQ(m_boxes.shown().size(), 2);
    EXPECT_EQ(m_boxes.shown()[0].text, QStringLiteral("You are about to remove an item from the list!\n\nContinue?"));
    EXPECT_EQ(m_boxes.shown()[0].caption, QStringLiteral("Tavro32"));
    EXPECT_FALSE(child<QPushButton>(page, "removeRealmHostButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(page, "editRealmHostButton")->isEnabled());

    answerRealmHost(QStringLiteral("A.TEST"), QStringLiteral("kdc2.a.test"), false);
    click(page, "addRealmHostButton");
    EXPECT_TRUE(child<QPushButton>(page, "removeRealmHostButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(page, "editRealmHostButton")->isEnabled());
}

// After each change the default realm page's box holds the list's realms, once each, and its KDC text is the
// default realm's first host as last saved; without one, each change says so.
TEST_F(Krb4Pages, ChangesRefreshTheDefaultRealmPage)
{
    writeBytes(krbConPath, "A.TEST\nB.TEST kdc.b.test\nA.TEST kdc1.a.test\n");
    QComboBox defaultRealmBox;
    defaultRealmBox.addItem(QStringLiteral("OLD.TEST"));
    realmComboBox = &defaultRealmBox;
    currentDefaultRealm = QStringLiteral("A.TEST");
    auto* page = openPage<CKrb4RealmHostMaintenance>();

    answerRealmHost(QStringLiteral("b.test"), QStringLiteral("kdc2.b.test"), false);
    click(page, "addRealmHostButton");
    QStringList realms;
    for (int i = 0; i < defaultRealmBox.count(); ++i)
        realms << defaultRealmBox.itemText(i);
    realms.sort();
    EXPECT_EQ(realms, (QStringList{QStringLiteral("A.TEST"), QStringLiteral("B.TEST")}));
    EXPECT_EQ(defaultRealmBox.currentText(), QStringLiteral("A.TEST"));
    EXPECT_EQ(kdcHostText, QStringLiteral("kdc1.a.test"));
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();

    // The saved file, not the list, is looked up: a default realm only the list knows has no host yet.
    currentDefaultRealm = QStringLiteral("C.TEST");
    answerRealmHost(QStringLiteral("C.TEST"), QStringLiteral("kdc.c.test"), false);
    click(page, "addRealmHostButton");
    answerRealmHost(QStringLiteral("C.TEST"), QStringLiteral("kdc3.c.test"), false);
    click(page, "editRealmHostButton");
    m_boxes.setNextAnswer(MessageAnswer::Yes);
    click(page, "removeRealmHostButton");
    const QString missing = QStringLiteral("We can't find the Host Server for your Default Realm!!!");
    EXPECT_EQ(m_boxes.texts(), (QStringList{missing, missing,
                                            QStringLiteral("You are about to remove an item from the list!\n\n"
                                                           "Continue?"),
                                            missing}));
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Tavro"));
    EXPECT_EQ(kdcHostText, QStringLiteral("kdc1.a.test"));
}

// Defective lines are reported once, when the page is first on screen, with the file's path.
TEST_F(Krb4Pages, DefectiveEntriesAreReportedOnce)
{
    struct Case
    {
        bool realmHost;
        QByteArray content;
        QString text;
    };
    const std::vector<Case> cases = {
        {true, "A.TEST\nA.TEST kdc.a.test\nbroken\n", QStringLiteral("Found a defective entry in file")},
        {false, "broken\n\n.a.test A.TEST\n", QStringLiteral("Found more then one defective entry in file")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        m_boxes.clear();
        const QString path = test.realmHost ? krbConPath : krbRealmConPath;
        writeBytes(path, test.content);
        CTavroPropertyPage* page = test.realmHost
                                       ? static_cast<CTavroPropertyPage*>(openPage<CKrb4RealmHostMaintenance>())
                                       : openPage<CKrb4DomainRealmMaintenance>();
        ASSERT_EQ(m_boxes.shown().size(), 1);
        EXPECT_EQ(m_boxes.shown()[0].text, test.text + QStringLiteral(": ") + path);
        EXPECT_EQ(m_boxes.shown()[0].caption, QStringLiteral("Warning"));
        page->hide();
        page->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(m_boxes.shown().size(), 1);
    }
}

// A folder the user may not write: the page says why, stays open with its edits, and the file is as it was.
TEST_F(Krb4Pages, RealmHostApplyThatCannotWrite)
{
    const QByteArray before = "A.TEST\nA.TEST kdc.a.test\n";
    writeBytes(krbConPath, before);
    ASSERT_EQ(::chmod(QFile::encodeName(krbConPath).constData(), 0666), 0);
    currentDefaultRealm = QStringLiteral("A.TEST");
    auto* page = openPage<CKrb4RealmHostMaintenance>();
    answerRealmHost(QStringLiteral("B.TEST"), QStringLiteral("kdc.b.test"), false);
    click(page, "addRealmHostButton");

    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);
    const std::string result = asPlainUser([&] {
        m_sheet->okButton()->click();
        const QList<MessageRequest> shown = m_boxes.shown();
        return (shown.isEmpty() ? std::string("no message")
                                : said(shown.last()) + "\ncaption " + shown.last().caption.toStdString()) +
               (m_sheet->isVisible() && m_sheet->activePage() == page ? "" : "\n[the sheet closed]");
    });
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    EXPECT_EQ(result, QStringLiteral("OnApply::Can't open Configuration File: %1\nTavro may not create files in the "
                                     "folder %2, so it cannot save %1 (Permission denied). Saving it needs the rights "
                                     "of the file's owner, often root.\ncaption Error")
                          .arg(krbConPath, m_dir.path())
                          .toStdString());
    EXPECT_EQ(readBytes(krbConPath), before);
    EXPECT_EQ(listed(page, "realmHostListBox").value(0), QStringLiteral("B.TEST kdc.b.test"));
}

// ---- Domain-Host/Realm Maintenance (KRBREALM.CON) ----

TEST_F(Krb4Pages, MissingKrbRealmConShowsTheBuiltInEntryAndApplyCreatesTheFile)
{
    auto* page = openPage<CKrb4DomainRealmMaintenance>();
    EXPECT_EQ(listed(page, "domainRealmListBox"), QStringList{QStringLiteral(".example.com EXAMPLE.COM")});
    m_sheet->okButton()->click();
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(fileText(krbRealmConPath), ".example.com EXAMPLE.COM\n");
}

// New entries go on top; Apply writes the list in its order.
TEST_F(Krb4Pages, DomainRealmAddAndApply)
{
    writeBytes(krbRealmConPath, ".a.test A.TEST\n");
    auto* page = openPage<CKrb4DomainRealmMaintenance>();
    answerDomainRealm(QStringLiteral("  host.b.test "), QStringLiteral("b.test"));
    click(page, "addDomainRealmButton");
    EXPECT_EQ(listed(page, "domainRealmListBox"),
              (QStringList{QStringLiteral("host.b.test B.TEST"), QStringLiteral(".a.test A.TEST")}));
    EXPECT_EQ(child<QListWidget>(page, "domainRealmListBox")->currentRow(), 0);
    m_sheet->okButton()->click();
    EXPECT_EQ(fileText(krbRealmConPath), "host.b.test B.TEST\n.a.test A.TEST\n");
}

// Add names the entry already listed, Edit the new one; a change of letter case alone is taken.
TEST_F(Krb4Pages, DomainRealmDuplicatesAreRefusedIgnoringCase)
{
    writeBytes(krbRealmConPath, ".a.test A.TEST\n.b.test B.TEST\n");
    auto* page = openPage<CKrb4DomainRealmMaintenance>();

    answerDomainRealm(QStringLiteral(".A.Test"), QStringLiteral("a.test"));
    click(page, "addDomainRealmButton");
    selectRow(page, "domainRealmListBox", 1);
    answerDomainRealm(QStringLiteral(".A.TEST"), QStringLiteral("A.TEST"));
    click(page, "editDomainRealmButton");
    ASSERT_EQ(m_boxes.shown().size(), 2);
    EXPECT_EQ(said(m_boxes.shown()[0]), "OnButtonRealmHostAdd::Found a Duplicate Item\nCan't add to List: .a.test "
                                        "A.TEST");
    EXPECT_EQ(m_boxes.shown()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(said(m_boxes.shown()[1]), "OnButtonRealmHostEdit::Found a Duplicate!\nCan't add to List: .A.TEST "
                                        "A.TEST");
    EXPECT_FALSE(m_sheet->applyButton()->isEnabled());

    selectRow(page, "domainRealmListBox", 0);
    answerDomainRealm(QStringLiteral(".A.TEST"), QStringLiteral("A.TEST"));
    click(page, "editDomainRealmButton");
    EXPECT_EQ(listed(page, "domainRealmListBox"),
              (QStringList{QStringLiteral(".A.TEST A.TEST"), QStringLiteral(".b.test B.TEST")}));
    EXPECT_EQ(m_boxes.shown().size(), 2);
}

// A defective line says so before its dialog opens, comes up whole as the domain, and needs a realm; a line of
// three words keeps two.
TEST_F(Krb4Pages, EditingADefectiveAndAThreeWordLine)
{
    writeBytes(krbRealmConPath, "nodomain\nhost.a.test A.TEST extra\n");
    auto* page = openPage<CKrb4DomainRealmMaintenance>();
    m_boxes.clear();

    QStringList boxesBeforeTheDialog;
    whenModal<CKrb4EditDomainRealmList>([&](CKrb4EditDomainRealmList* dialog) {
        boxesBeforeTheDialog = m_boxes.texts();
        EXPECT_EQ(child<QLineEdit>(dialog, "domainEdit")->text(), QStringLiteral("nodomain"));
        EXPECT_EQ(child<QLineEdit>(dialog, "realmEdit")->text(), QString());
        child<QPushButton>(dialog, "okButton")->click();
        EXPECT_TRUE(dialog->isVisible());
        QTest::keyClicks(child<QLineEdit>(dialog, "realmEdit"), QStringLiteral("a.test"));
        child<QPushButton>(dialog, "okButton")->click();
    });
    click(page, "editDomainRealmButton");
    EXPECT_EQ(boxesBeforeTheDialog,
              QStringList{QStringLiteral("This is a defective entry in file: ") + krbRealmConPath});
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Error"));
    EXPECT_EQ(m_boxes.texts().value(1), QStringLiteral("OnOK::Both Domain-Host and Realm fields must be filled in!"));

    selectRow(page, "domainRealmListBox", 1);
    whenModal<CKrb4EditDomainRealmList>([](CKrb4EditDomainRealmList* dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "domainEdit")->text(), QStringLiteral("host.a.test"));
        EXPECT_EQ(child<QLineEdit>(dialog, "realmEdit")->text(), QStringLiteral("A.TEST"));
        child<QPushButton>(dialog, "okButton")->click();
    });
    click(page, "editDomainRealmButton");
    EXPECT_EQ(listed(page, "domainRealmListBox"),
              (QStringList{QStringLiteral("nodomain A.TEST"), QStringLiteral("host.a.test A.TEST")}));
    EXPECT_EQ(m_boxes.shown().size(), 2);
}

TEST_F(Krb4Pages, RemovingTheLastDomainRealmEntry)
{
    writeBytes(krbRealmConPath, ".a.test A.TEST\n.b.test B.TEST\n");
    auto* page = openPage<CKrb4DomainRealmMaintenance>();
    selectRow(page, "domainRealmListBox", 1);
    m_boxes.setNextAnswer(MessageAnswer::Yes);
    click(page, "removeDomainRealmButton");
    // The one before takes the selection when the last row goes.
    EXPECT_EQ(child<QListWidget>(page, "domainRealmListBox")->currentRow(), 0);
    EXPECT_TRUE(child<QPushButton>(page, "editDomainRealmButton")->isEnabled());
    m_boxes.setNextAnswer(MessageAnswer::Yes);
    click(page, "removeDomainRealmButton");
    EXPECT_TRUE(listed(page, "domainRealmListBox").isEmpty());
    EXPECT_FALSE(child<QPushButton>(page, "removeDomainRealmButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(page, "editDomainRealmButton")->isEnabled());
    EXPECT_EQ(m_boxes.texts().value(0), QStringLiteral("Your about to remove an item from the list!\n\nContinue?"));
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Tavro32"));

    m_sheet->okButton()->click();
    EXPECT_EQ(fileText(krbRealmConPath), "");
}

// A full disk: the page says why, stays open with its edits, and the file is as it was.
TEST_F(Krb4Pages, DomainRealmApplyOnAFullDisk)
{
    const QByteArray before = ".a.test A.TEST\n";
    writeBytes(krbRealmConPath, before);
    auto* page = openPage<CKrb4DomainRealmMaintenance>();
    answerDomainRealm(QStringLiteral(".b.test"), QStringLiteral("B.TEST"));
    click(page, "addDomainRealmButton");

    const std::string result = withFileSizeLimit(before.size() + 1, [&] {
        m_sheet->okButton()->click();
        const QList<MessageRequest> shown = m_boxes.shown();
        return (shown.isEmpty() ? std::string("no message") : said(shown.last())) +
               (m_sheet->isVisible() && m_sheet->activePage() == page ? "" : "\n[the sheet closed]");
    });
    EXPECT_EQ(result, QStringLiteral("OnApply::Can't open Configuration File: %1\nThere is not enough space to save %1 "
                                     "(File too large). The file was not changed.")
                          .arg(krbRealmConPath)
                          .toStdString());
    EXPECT_EQ(readBytes(krbRealmConPath), before);
    EXPECT_EQ(listed(page, "domainRealmListBox").size(), 2);
}

} // namespace
