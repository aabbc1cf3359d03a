// SPDX-License-Identifier: GPL-2.0-or-later
// The DNS / Realm Mapping page on a real krb5.conf, through the real profile library and the program's writer:
// the [domain_realm] entries it shows, its refusals, what Apply writes into krb5.conf and KRBREALM.CON, what
// Cancel leaves, and what the user is told when the configuration cannot be saved.
#include "tests/support/SheetTestSupport.h"

#include "krb4config/CKrb4AddToDomainRealmList.h"
#include "krb4config/CKrb4EditDomainRealmList.h"
#include "krb5config/CKrbDomainRealmMaintenance.h"
#include "krb5config/SheetProfile.h"
#include "platform/CTavroPropertySheet.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <sys/stat.h>

#include <memory>
#include <string>

using tavro::MessageAnswer;
using tavro::MessageRequest;
using tavro::test::asPlainUser;
using tavro::test::child;
using tavro::test::readBytes;
using tavro::test::ScopedEnv;
using tavro::test::waitUntil;
using tavro::test::whenModal;
using tavro::test::withFileSizeLimit;
using tavro::test::writeBytes;

namespace {

// Nothing here may reach the network: no DNS lookups of any kind.
const QByteArray kLibdefaults = "[libdefaults]\n"
                                "\tdefault_realm = A.TEST\n"
                                "\tdns_lookup_kdc = false\n"
                                "\tdns_lookup_realm = false\n"
                                "\trdns = false\n"
                                "\tdns_canonicalize_hostname = false\n";

const QString kApplyFailed = QStringLiteral("OnApply::There is on error, profile will not be saved!!!%1\nIf this "
                                            "error persist, contact your administrator.")
                                 .arg(QString(20, QLatin1Char(' ')));

std::string fileText(const QString& path)
{
    return readBytes(path).toStdString();
}

std::string said(const MessageRequest& box)
{
    return (box.detail.isEmpty() ? box.text : box.text + QLatin1Char('\n') + box.detail).toStdString();
}

class DomainRealmPage : public tavro::test::SheetTest
{
protected:
    /// Shows the page in a sheet, as the user first sees it, with what it found on reading already said.
    CKrbDomainRealmMaintenance* openPage()
    {
        m_sheet = std::make_unique<CTavroPropertySheet>(QStringLiteral("Kerberos Properties"));
        m_page = new CKrbDomainRealmMaintenance;
        m_sheet->addPage(m_page);
        m_sheet->show();
        waitUntil([this] { return m_page->isVisible(); });
        // The page's first message is posted when it is shown.
        QCoreApplication::processEvents();
        return m_page;
    }

    QStringList listed() const
    {
        QStringList texts;
        const auto* list = child<QListWidget>(m_page, "domainRealmListBox");
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }

    void select(int row) { child<QListWidget>(m_page, "domainRealmListBox")->setCurrentRow(row); }
    void click(const char* buttonName) { child<QPushButton>(m_page, buttonName)->click(); }

    /// Inserts a mapping through the add dialog, the realm typed.
    void insert(const QString& domain, const QString& realm)
    {
        whenModal<CKrb4AddToDomainRealmList>([domain, realm](CKrb4AddToDomainRealmList* dialog) {
            child<QLineEdit>(dialog, "domainEdit")->setText(domain);
            QTest::keyClicks(child<QLineEdit>(dialog, "realmEdit"), realm);
            child<QPushButton>(dialog, "okButton")->click();
        });
        click("insertDomainRealmButton");
    }

    /// Edits the entry in `row` through the edit dialog.
    void edit(int row, const QString& domain, const QString& realm)
    {
        select(row);
        whenModal<CKrb4EditDomainRealmList>([domain, realm](CKrb4EditDomainRealmList* dialog) {
            child<QLineEdit>(dialog, "domainEdit")->setText(domain);
            child<QLineEdit>(dialog, "realmEdit")->setText(realm);
            child<QPushButton>(dialog, "okButton")->click();
        });
        click("editDomainRealmButton");
    }

    void remove(int row)
    {
        select(row);
        m_boxes.setNextAnswer(MessageAnswer::Yes);
        click("removeDomainRealmButton");
    }

    /// The values of a domain in profileHandle.
    QStringList profileRealms(const char* domain)
    {
        QList<QByteArray> values;
        tavro::sheet::profileValues({"domain_realm", domain}, &values);
        QStringList realms;
        for (const QByteArray& value : std::as_const(values))
            realms << QString::fromUtf8(value);
        return realms;
    }

    std::unique_ptr<CTavroPropertySheet> m_sheet;
    CKrbDomainRealmMaintenance* m_page = nullptr;
};

// A domain with two values gives two entries; editing one to the other's realm is refused, and so is an edit
// that changes only the letter case of the domain, because the entry meets itself.
TEST_F(DomainRealmPage, EditRefusals)
{
    writeKrb5Conf(kLibdefaults + "[domain_realm]\n"
                                 "\t.a.test = B.TEST\n"
                                 "\t.a.test = A.TEST\n"
                                 "\tother.test = C.TEST\n");
    const QByteArray before = krb5Conf();
    openPage();
    const QStringList entries = {QStringLiteral(".a.test A.TEST"), QStringLiteral(".a.test B.TEST"),
                                 QStringLiteral("other.test C.TEST")};
    EXPECT_EQ(listed(), entries);
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();

    edit(0, QStringLiteral(".a.test"), QStringLiteral("B.TEST"));
    edit(2, QStringLiteral("OTHER.test"), QStringLiteral("C.TEST"));
    EXPECT_EQ(m_boxes.texts(), (QStringList{QStringLiteral("We can't have duplicate Realms!\nYour entry was not saved "
                                                           "to list."),
                                            QStringLiteral("We can't have duplicate Host/Domains!\nYour entry will not "
                                                           "be saved to list")}));
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Tavro"));
    EXPECT_EQ(listed(), entries);
    EXPECT_FALSE(m_sheet->applyButton()->isEnabled());
    EXPECT_EQ(profileRealms(".a.test"), (QStringList{QStringLiteral("B.TEST"), QStringLiteral("A.TEST")}));

    // The realm of an entry may change its letter case; the edited mapping goes into the profile at once.
    edit(2, QStringLiteral("other.test"), QStringLiteral("c.test"));
    EXPECT_EQ(listed().value(2), QStringLiteral("other.test c.test"));
    EXPECT_EQ(profileRealms("other.test"), QStringList{QStringLiteral("c.test")});
    EXPECT_EQ(m_boxes.shown().size(), 2);
    EXPECT_EQ(krb5Conf(), before);
}

// A domain already listed, in any letter case, cannot be inserted, whatever its realm.
TEST_F(DomainRealmPage, InsertRefusedForAListedDomain)
{
    writeKrb5Conf(kLibdefaults + "[domain_realm]\n\t.a.test = A.TEST\n");
    openPage();
    insert(QStringLiteral(".A.Test"), QStringLiteral("z.test"));
    EXPECT_EQ(m_boxes.texts(),
              QStringList{QStringLiteral("Can't have duplicate Host/Domains!\nYour entry will not be saved to list")});
    EXPECT_EQ(listed(), QStringList{QStringLiteral(".a.test A.TEST")});
    EXPECT_TRUE(profileRealms(".A.Test").isEmpty());
    EXPECT_FALSE(m_sheet->applyButton()->isEnabled());
}

// A mapping the file holds twice (letter case ignored) is shown once, and said once the page is on screen.
TEST_F(DomainRealmPage, DuplicateInTheFileIsReported)
{
    writeKrb5Conf(kLibdefaults + "[domain_realm]\n\t.a.test = A.TEST\n\t.A.TEST = a.test\n");
    openPage();
    ASSERT_EQ(listed().size(), 1);
    EXPECT_EQ(listed()[0].compare(QStringLiteral(".a.test A.TEST"), Qt::CaseInsensitive), 0)
        << listed()[0].toStdString();
    ASSERT_EQ(m_boxes.shown().size(), 1);
    EXPECT_EQ(m_boxes.shown()[0].text,
              QStringLiteral("Found an error (duplicate items) in your Kerberos Five Config. File!!!%1\nPlease "
                             "contract your Administrator.")
                  .arg(QString(20, QLatin1Char(' '))));
    EXPECT_EQ(m_boxes.shown()[0].caption, QStringLiteral("Tavro"));
}

// Apply saves the profile and writes KRBREALM.CON in the list's order: letter case ignored, one line per entry.
TEST_F(DomainRealmPage, ApplyWritesKrbRealmConInListOrder)
{
    writeKrb5Conf(kLibdefaults + "[domain_realm]\n\tzeta.test = Z.TEST\n");
    writeBytes(krbRealmConPath, "old.test OLD.TEST\n");
    openPage();
    insert(QStringLiteral("Beta.test"), QStringLiteral("b.test"));
    insert(QStringLiteral("alpha.test"), QStringLiteral("a.test"));
    EXPECT_EQ(child<QListWidget>(m_page, "domainRealmListBox")->currentRow(), 0);
    EXPECT_TRUE(m_sheet->applyButton()->isEnabled());
    m_sheet->applyButton()->click();
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(m_sheet->applyButton()->isEnabled());
    EXPECT_EQ(fileText(krbRealmConPath), "alpha.test A.TEST\nBeta.test B.TEST\nzeta.test Z.TEST\n");
    EXPECT_EQ(krb5Conf(), kLibdefaults + "[domain_realm]\n"
                                         "\tzeta.test = Z.TEST\n"
                                         "\tBeta.test = B.TEST\n"
                                         "\talpha.test = A.TEST\n");

    // An empty list gives an empty file; Remove and Edit have nothing left to act on.
    remove(0);
    remove(0);
    remove(0);
    EXPECT_FALSE(child<QPushButton>(m_page, "removeDomainRealmButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(m_page, "editDomainRealmButton")->isEnabled());
    EXPECT_EQ(m_boxes.texts().value(0),
              QStringLiteral("Your about to remove Host/Domain \"alpha.test A.TEST\" from the list!\n\nContinue?"));
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Tavro32"));
    m_sheet->okButton()->click();
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(fileText(krbRealmConPath), "");
    EXPECT_EQ(krb5Conf(), kLibdefaults + "[domain_realm]\n");
}

// A file without the section: no entries and nothing to say; the first mapping makes the section.
TEST_F(DomainRealmPage, FileWithoutTheSection)
{
    writeKrb5Conf(kLibdefaults);
    openPage();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(child<QPushButton>(m_page, "removeDomainRealmButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(m_page, "editDomainRealmButton")->isEnabled());
    insert(QStringLiteral(".a.test"), QStringLiteral("A.TEST"));
    EXPECT_TRUE(child<QPushButton>(m_page, "removeDomainRealmButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(m_page, "editDomainRealmButton")->isEnabled());
    m_sheet->okButton()->click();
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(krb5Conf().toStdString(), (kLibdefaults + "\n[domain_realm]\n\t.a.test = A.TEST\n").toStdString());
    EXPECT_EQ(fileText(krbRealmConPath), ".a.test A.TEST\n");
}

// Without a configuration to read the page says so at once and lists nothing; Apply cannot save.
TEST_F(DomainRealmPage, NoConfigurationToRead)
{
    openPage();
    EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("OnInitDialog::There is on error, profile will not be "
                                                          "saved!!!%1\nIf this error persist, contact your "
                                                          "administrator.")
                                               .arg(QString(20, QLatin1Char(' ')))});
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(child<QPushButton>(m_page, "editDomainRealmButton")->isEnabled());
    m_boxes.clear();
    m_sheet->okButton()->click();
    EXPECT_TRUE(m_sheet->isVisible());
    EXPECT_EQ(m_boxes.texts(), QStringList{kApplyFailed});
    EXPECT_FALSE(QFile::exists(krbRealmConPath));
}

// Cancel throws every change away: the file is as it was, byte for byte, and so is the profile read again.
TEST_F(DomainRealmPage, CancelLeavesTheFileAsItWas)
{
    writeKrb5Conf(kLibdefaults + "[domain_realm]\n\t.a.test = A.TEST\n\t.b.test = B.TEST\n");
    const QByteArray before = krb5Conf();
    writeBytes(krbRealmConPath, "old.test OLD.TEST\n");
    openPage();
    insert(QStringLiteral(".c.test"), QStringLiteral("C.TEST"));
    edit(0, QStringLiteral(".a.test"), QStringLiteral("X.TEST"));
    remove(1);
    EXPECT_EQ(profileRealms(".b.test"), QStringList());
    m_sheet->cancelButton()->click();
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(krb5Conf(), before);
    EXPECT_EQ(fileText(krbRealmConPath), "old.test OLD.TEST\n");
    EXPECT_EQ(profileRealms(".a.test"), QStringList{QStringLiteral("A.TEST")});
    EXPECT_EQ(profileRealms(".b.test"), QStringList{QStringLiteral("B.TEST")});
    EXPECT_EQ(profileRealms(".c.test"), QStringList());
}

/// A krb5.conf as systems have them: comments, tabs and blanks mixed, a drop-in folder whose file has its own
/// [domain_realm] lines, and sections the program knows nothing of.
class RealWorldFile : public DomainRealmPage
{
protected:
    void SetUp() override
    {
        DomainRealmPage::SetUp();
        // The tests that run as another user must reach the files.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        m_dropInFolder = path(QStringLiteral("krb5.conf.d"));
        ASSERT_TRUE(QDir().mkpath(m_dropInFolder));
        m_dropIn = m_dropInFolder + QStringLiteral("/sssd.conf");
        writeBytes(m_dropIn, m_dropInText);
        m_config = "# Kerberos configuration of this workstation\n"
                   "includedir " +
                   QFile::encodeName(m_dropInFolder) +
                   "/\n"
                   "\n"
                   "[libdefaults]\n"
                   "    default_realm = A.TEST\n"
                   "\tdns_lookup_kdc = false\n"
                   "  dns_lookup_realm = false\n"
                   "\trdns = false\n"
                   "\tdns_canonicalize_hostname = false\n"
                   "\n"
                   "[realms]\n"
                   "    A.TEST = {\n"
                   "\t\tkdc = 127.0.0.1:88\n"
                   "        admin_server = 127.0.0.1:749\n"
                   "    }\n"
                   "\n"
                   "# hosts of the test domain\n"
                   "[domain_realm]\n"
                   "    .a.test = A.TEST\n"
                   "\ta.test = A.TEST   \n"
                   "\n"
                   "[site_local]\n"
                   "\towner = someone\n";
        writeKrb5Conf(m_config);
        for (const QString& file : {krb5ConfPath(), m_dropIn})
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        writeBytes(krbRealmConPath, m_krbRealmCon);
    }
    void TearDown() override
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
        DomainRealmPage::TearDown();
    }

    /// The main file with the line of a new mapping where the writer adds it.
    QByteArray configWith(const QByteArray& line) const
    {
        return QByteArray(m_config).replace("\ta.test = A.TEST   \n", "\ta.test = A.TEST   \n" + line);
    }

    /// Shows the page and inserts .b.test.
    void openAndInsert()
    {
        openPage();
        insert(QStringLiteral(".b.test"), QStringLiteral("B.TEST"));
    }

    /// Presses OK: what the last box said (or "no message"), and whether the sheet stayed open on the page. It
    /// runs no event loop, so that it can run in a child process, where Qt's painting threads are missing.
    std::string pressOk()
    {
        m_sheet->okButton()->click();
        const QList<MessageRequest> shown = m_boxes.shown();
        return (shown.isEmpty() ? std::string("no message") : said(shown.last())) +
               (m_sheet->isVisible() && m_sheet->activePage() == m_page ? "" : "\n[the sheet closed]");
    }

    const QByteArray m_dropInText = "# written by sssd\n[domain_realm]\n\t.sssd.test = SSSD.TEST\n";
    const QByteArray m_krbRealmCon = "old.test OLD.TEST\n";
    QString m_dropInFolder;
    QString m_dropIn;
    QByteArray m_config;
};

// Inserting a mapping changes one line of the main file; the drop-in's mapping is listed and goes into
// KRBREALM.CON, but never into krb5.conf, and the drop-in file stays as it was.
TEST_F(RealWorldFile, InsertChangesOnlyItsLine)
{
    openAndInsert();
    EXPECT_EQ(pressOk(), "no message\n[the sheet closed]");
    EXPECT_EQ(krb5Conf().toStdString(), configWith("\t.b.test = B.TEST\n").toStdString());
    EXPECT_EQ(readBytes(m_dropIn), m_dropInText);
    EXPECT_EQ(fileText(krbRealmConPath), ".a.test A.TEST\n.b.test B.TEST\n.sssd.test SSSD.TEST\na.test A.TEST\n");
}

// A mapping of the drop-in file cannot be removed from the main file: Apply says where to change it.
TEST_F(RealWorldFile, RemovingADropInMappingIsRefusedOnApply)
{
    openPage();
    ASSERT_EQ(listed().value(1), QStringLiteral(".sssd.test SSSD.TEST"));
    remove(1);
    m_boxes.clear();
    const std::string result = pressOk();
    EXPECT_EQ(result, kApplyFailed.toStdString() + "\n" +
                          QStringLiteral("The value \"SSSD.TEST\" of domain_realm/.sssd.test comes from the included "
                                         "file %1, which Tavro does not change. Change it in that file.")
                              .arg(m_dropIn)
                              .toStdString());
    EXPECT_EQ(krb5Conf(), m_config);
    EXPECT_EQ(readBytes(m_dropIn), m_dropInText);
    EXPECT_EQ(readBytes(krbRealmConPath), m_krbRealmCon);
}

// Each failure to save says why, keeps the page open with its edits, and leaves both files as they were.
TEST_F(RealWorldFile, ApplyThatCannotSave)
{
    struct Case
    {
        const char* name;
        std::function<std::string()> run;
        QString reason;
    };
    const QString folder = m_dir.path();
    const QString file = krb5ConfPath();
    const std::vector<Case> cases = {
        {"a folder the user may not write",
         [this] {
             // The user's copy of the configuration must be where the user can reach it.
             const QString runtime = path(QStringLiteral("runtime"));
             QDir().mkpath(runtime);
             ::chmod(QFile::encodeName(runtime).constData(), 0755);
             const ScopedEnv privateFolder("XDG_RUNTIME_DIR", runtime);
             openAndInsert();
             return asPlainUser([this] { return pressOk(); });
         },
         QStringLiteral("Tavro may not create files in the folder %1, so it cannot save %2 (Permission denied). "
                        "Saving it needs the rights of the file's owner, often root.")
             .arg(folder, file)},
        {"a full disk",
         [this] {
             openAndInsert();
             return withFileSizeLimit(m_config.size() + 1, [this] { return pressOk(); });
         },
         QStringLiteral("There is not enough space to save %1 (File too large). The file was not changed.").arg(file)},
        {"a file changed behind our back",
         [this] {
             openAndInsert();
             writeBytes(krb5ConfPath(), m_config + "# changed by another program\n");
             return pressOk();
         },
         QStringLiteral("%1 was changed by another program after Tavro read it. Tavro did not save over it; your "
                        "changes are not saved.")
             .arg(file)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_boxes.clear();
        writeKrb5Conf(m_config);
        const std::string result = test.run();
        EXPECT_EQ(result, kApplyFailed.toStdString() + "\n" + test.reason.toStdString());
        const QByteArray expected = QByteArray(test.name) == "a file changed behind our back"
                                        ? m_config + "# changed by another program\n"
                                        : m_config;
        EXPECT_EQ(krb5Conf(), expected);
        EXPECT_EQ(readBytes(m_dropIn), m_dropInText);
        EXPECT_EQ(readBytes(krbRealmConPath), m_krbRealmCon);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("krb5.conf"), QStringLiteral("KRBREALM.CON")}));
        CloseProfileHandle();
    }
}

} // namespace
