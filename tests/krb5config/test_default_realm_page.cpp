// SPDX-License-Identifier: GPL-2.0-or-later
// The default realm page on real files: the realm box and KDC text from krb5.conf (or KRB.CON alone), Apply
// writing the new default realm into both files, and every way that write can fail.
#include "krb5config/CKrbConfigOptions.h"

#include "app/SharedProfile.h"
#include "krb5config/KrbConfigState.h"
#include "platform/CTavroPropertySheet.h"
#include "tests/support/SheetTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace tavro::test;

namespace {

// A, C and B stand out of order so that a sorted realm box differs from the file, and B.EXAMPLE is
// an empty section so that one realm has no KDC to show. The mix of tabs, blanks, a comment and a
// section unrelated to Kerberos realms is what Apply has to carry over byte for byte.
const QByteArray kKrb5Conf = "# The realms of the office\n"
                             "[libdefaults]\n"
                             "\tdefault_realm = A.EXAMPLE\n"
                             "  dns_lookup_kdc = false\n"
                             "\n"
                             "[realms]\n"
                             "A.EXAMPLE = {\n"
                             "    kdc = kdc-a.example:88\n"
                             "}\n"
                             "C.EXAMPLE = {\n"
                             "\tkdc = kdc-c.example\n"
                             "}\n"
                             "B.EXAMPLE = {\n"
                             "}\n"
                             "[appdefaults]\n"
                             "  something = else\n";

// The 24 blanks belong to the message: contains() and count() on the list of shown texts match
// whole strings, so one blank more or less makes the tests miss the box.
QString pendingDuplicate()
{
    return QStringLiteral("PreTranslateMessage::Found duplicate entries in the Kerberos 5 Config. File!!!") +
           QString(24, QLatin1Char(' ')) + QStringLiteral("\nPlease contact your Administrator.");
}

// A test writes its files first, then calls open(), because the page takes its realms from what is
// on disk at that point. After that, choose() stands in for the user and onApply() is called
// directly, so its return value can be checked.
class DefaultRealmPage : public SheetTest
{
protected:
    /// The page in a sheet on screen, once its first messages have passed.
    CKrbConfigOptions* open()
    {
        m_sheet = std::make_unique<CTavroPropertySheet>(QStringLiteral("Kerberos Properties"));
        auto* page = new CKrbConfigOptions;
        m_sheet->addPage(page);
        m_sheet->show();
        // EXPECT and not ASSERT, since a fatal assertion can only return from a void function. If
        // the wait runs out, the test goes on with a page that has not started.
        EXPECT_TRUE(waitUntil([&] { return page->hasStarted(); }));
        return page;
    }

    // A realm missing from the box ends only this helper, not the calling test, so the checks
    // after it still run and fail in turn. The search is exact and minds letter case.
    void choose(CKrbConfigOptions* page, const QString& realm)
    {
        QComboBox* box = page->realmBox();
        const int index = box->findText(realm);
        ASSERT_GE(index, 0) << realm.toStdString();
        box->setCurrentIndex(index);
        // Qt emits activated() only when the user picks an entry, not for setCurrentIndex(), so
        // the signal is sent by hand once the index is right.
        Q_EMIT box->activated(index);
    }

    // Texts come in display order, so comparing the result with a list checks the sorting as well
    // as the content.
    static QStringList items(QComboBox* box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }

    void TearDown() override
    {
        // A member would otherwise be destroyed only after TearDown() has finished; the sheet and
        // its page have to go while what SheetTest set up still stands.
        m_sheet.reset();
        SheetTest::TearDown();
    }

    std::unique_ptr<CTavroPropertySheet> m_sheet;
};

TEST_F(DefaultRealmPage, ShowsTheRealmsSortedAndTheKdcOfEach)
{
    writeKrb5Conf(kKrb5Conf);
    CKrbConfigOptions* page = open();
    EXPECT_EQ(items(page->realmBox()),
              (QStringList{QStringLiteral("A.EXAMPLE"), QStringLiteral("B.EXAMPLE"), QStringLiteral("C.EXAMPLE")}));
    EXPECT_EQ(page->realmBox()->currentText(), QStringLiteral("A.EXAMPLE"));
    EXPECT_EQ(page->kdcServerEdit()->text(), QStringLiteral("kdc-a.example:88"));
    // Filling the box and the KDC text on opening must not count as a change by the user.
    EXPECT_FALSE(page->isModified());

    choose(page, QStringLiteral("C.EXAMPLE"));
    EXPECT_EQ(page->kdcServerEdit()->text(), QStringLiteral("kdc-c.example"));
    // The pick goes into this global at once, before any Apply.
    EXPECT_EQ(currentDefaultRealm, QStringLiteral("C.EXAMPLE"));
    EXPECT_TRUE(page->isModified());
    choose(page, QStringLiteral("B.EXAMPLE"));
    EXPECT_EQ(page->kdcServerEdit()->text(), QStringLiteral("No KDC information available"));
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

// KdcTextForRealm() is asked directly, without a page. An explicit dns_lookup_kdc wins over
// dns_fallback: "no" with dns_fallback = yes still gives the text without DNS, and so does setting
// neither.
TEST_F(DefaultRealmPage, RealmWithoutKdcsTellsWhetherDnsWillFindThem)
{
    struct Case
    {
        const char* libdefaults;
        const char* text;
    };
    const Case cases[] = {
        {"dns_lookup_kdc = yes\n", "DNS SRV record lookups will be used to find KDC"},
        {"dns_fallback = on\n", "DNS SRV record lookups will be used to find KDC"},
        {"dns_lookup_kdc = no\ndns_fallback = yes\n", "No KDC information available"},
        {"", "No KDC information available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libdefaults);
        // The profile is closed before the file changes, so that OpenProfileHandle() below reads
        // this case's text and not the one before.
        CloseProfileHandle();
        writeKrb5Conf(QByteArray("[libdefaults]\ndefault_realm = B.EXAMPLE\n") + c.libdefaults +
                      "[realms]\nB.EXAMPLE = {\n}\n");
        ASSERT_EQ(OpenProfileHandle(), 0);
        EXPECT_EQ(KdcTextForRealm(QStringLiteral("B.EXAMPLE")), QLatin1String(c.text));
    }
}

TEST_F(DefaultRealmPage, ApplyChangesOnlyTheDefaultRealmLineAndTheFirstLineOfKrbCon)
{
    // A drop-in folder with a realm of its own: offered, and left alone.
    const QString dropIns = path(QStringLiteral("krb5.conf.d"));
    ASSERT_TRUE(QDir().mkpath(dropIns));
    const QByteArray dropIn = "[realms]\n  D.EXAMPLE = {\n    kdc = kdc-d.example\n  }\n";
    writeBytes(dropIns + QStringLiteral("/office.conf"), dropIn);
    const QByteArray original = "includedir " + QFile::encodeName(dropIns) + "\n" + kKrb5Conf;
    writeKrb5Conf(original);
    // The last line has no line end on purpose: the rewritten file gets one. The second line also
    // begins with A.EXAMPLE, which shows that only the first line is replaced and host lines stay.
    writeBytes(krbConPath, "A.EXAMPLE\nA.EXAMPLE kdc-a.example admin server\n.KERBEROS.OPTION. dns");
    CKrbConfigOptions* page = open();
    EXPECT_GE(page->realmBox()->findText(QStringLiteral("D.EXAMPLE")), 0);
    choose(page, QStringLiteral("C.EXAMPLE"));
    ASSERT_TRUE(page->onApply());

    QByteArray expected = original;
    // The tab and the line end tie the replacement to the whole line, since replace() changes
    // every match in the text.
    expected.replace("\tdefault_realm = A.EXAMPLE\n", "\tdefault_realm = C.EXAMPLE\n");
    EXPECT_EQ(krb5Conf(), expected);
    EXPECT_EQ(readBytes(dropIns + QStringLiteral("/office.conf")), dropIn);
    EXPECT_EQ(readBytes(krbConPath), "C.EXAMPLE\nA.EXAMPLE kdc-a.example admin server\n.KERBEROS.OPTION. dns\n");
    // After a successful Apply the new realm becomes the one that later changes are measured
    // against.
    EXPECT_EQ(page->initialDefaultRealm(), QStringLiteral("C.EXAMPLE"));
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(DefaultRealmPage, ApplyCreatesAMissingKrbConWithTheRealmLineAlone)
{
    writeKrb5Conf(kKrb5Conf);
    CKrbConfigOptions* page = open();
    choose(page, QStringLiteral("B.EXAMPLE"));
    ASSERT_TRUE(page->onApply());
    // No host line is made up for the realm, although KRB.CON has none for it.
    EXPECT_EQ(readBytes(krbConPath), "B.EXAMPLE\n");
}

TEST_F(DefaultRealmPage, ALetterCaseChangeAloneWritesNothing)
{
    writeKrb5Conf("[libdefaults]\ndefault_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = a\n}\na.example = {\n}\n");
    CKrbConfigOptions* page = open();
    // The box has the realm once; the case-only choice is made as the user's pick of that text would be.
    currentDefaultRealm = QStringLiteral("a.example");
    ASSERT_TRUE(page->onApply());
    EXPECT_EQ(krb5Conf(),
              "[libdefaults]\ndefault_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = a\n}\na.example = {\n}\n");
    // The test before this one shows a missing KRB.CON being created, so its absence here proves
    // that Apply returned true without writing.
    EXPECT_FALSE(QFile::exists(krbConPath));
}

TEST_F(DefaultRealmPage, RealmSectionsDifferingInCaseAreListedOnceAndReported)
{
    writeKrb5Conf("[libdefaults]\ndefault_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = a\n}\na.example = {\n}\n");
    CKrbConfigOptions* page = open();
    EXPECT_EQ(items(page->realmBox()), QStringList{QStringLiteral("A.EXAMPLE")});
    EXPECT_TRUE(waitUntil([&] { return m_boxes.texts().contains(pendingDuplicate()); }));
    // Checked after the wait, since the box comes up only once the page's messages run; the pair
    // of sections must give one box, not one per section.
    EXPECT_EQ(m_boxes.texts().count(pendingDuplicate()), 1);
}

TEST_F(DefaultRealmPage, TheCurrentDefaultRealmIsOfferedWithoutASectionOfItsOwn)
{
    writeKrb5Conf("[libdefaults]\ndefault_realm = Z.EXAMPLE\n[realms]\nA.EXAMPLE = {\n kdc = a\n}\n");
    CKrbConfigOptions* page = open();
    EXPECT_EQ(items(page->realmBox()), (QStringList{QStringLiteral("A.EXAMPLE"), QStringLiteral("Z.EXAMPLE")}));
    EXPECT_EQ(page->realmBox()->currentText(), QStringLiteral("Z.EXAMPLE"));
}

// Without a default realm the page says so; choosing one and applying writes it, where the profile's refusal to
// update a value that is not there used to leave krb5.conf without it.
TEST_F(DefaultRealmPage, WithoutADefaultRealmApplyAddsOne)
{
    writeKrb5Conf("[libdefaults]\n  dns_lookup_realm = false\n[realms]\nA.EXAMPLE = {\n  kdc = a\n}\n");
    CKrbConfigOptions* page = open();
    const QString missing = QStringLiteral("PreTranslateMessage::Unable to determine the Default Realm.") +
                            QString(24, QLatin1Char(' ')) + QStringLiteral("\n Contact your Administrator!");
    EXPECT_TRUE(waitUntil([&] { return m_boxes.texts().contains(missing); }));
    // Dropping the opening message lets the check after Apply see only what Apply itself says.
    m_boxes.clear();
    choose(page, QStringLiteral("A.EXAMPLE"));
    ASSERT_TRUE(page->onApply());
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
    // The new line goes to the end of [libdefaults] and takes the two-blank indent of the line
    // above it.
    EXPECT_EQ(
        krb5Conf(),
        "[libdefaults]\n  dns_lookup_realm = false\n  default_realm = A.EXAMPLE\n[realms]\nA.EXAMPLE = {\n  kdc = "
        "a\n}\n");
    EXPECT_EQ(readBytes(krbConPath), "A.EXAMPLE\n");
}

// The last argument counts a realm's host lines from 1; the result is 0 with the host filled in,
// or 255 when there is no such line. With no KRB.CON at all, host 1 is the built-in
// kerberos.example.com and host 2 already gives 255.
TEST_F(DefaultRealmPage, FindKrbConHost)
{
    QByteArray host;
    EXPECT_EQ(FindKrbConHost(&host, "A", 1), 0);
    EXPECT_EQ(host, "kerberos.example.com");
    EXPECT_EQ(FindKrbConHost(&host, "A", 2), 255);

    // Line one names the default realm and is not a host line, so A's hosts are h1 and h3, and A
    // with 3 gives 255. The B line covers leading blanks, a tab as separator and words after the
    // host; the last line counts without a line end. Realms are matched by exact letter case, so
    // "a" finds nothing.
    writeBytes(krbConPath, "A\nA h1\n  B\th2 admin server\nA h3");
    struct Case
    {
        const char* realm;
        int n;
        int result;
        const char* host;
    };
    for (const Case& c : {Case{"A", 1, 0, "h1"}, Case{"A", 2, 0, "h3"}, Case{"A", 3, 255, nullptr},
                          Case{"B", 1, 0, "h2"}, Case{"a", 1, 255, nullptr}}) {
        SCOPED_TRACE(std::string(c.realm) + " " + std::to_string(c.n));
        // Without this, a host left from the case before could pass for an answer.
        host.clear();
        EXPECT_EQ(FindKrbConHost(&host, c.realm, c.n), c.result);
        if (c.host)
            EXPECT_EQ(host, c.host);
    }
    // A blank first line makes the whole file yield nothing, though a host line for A follows, and
    // the built-in host is not used because the file exists.
    writeBytes(krbConPath, " \nA h1\n");
    EXPECT_EQ(FindKrbConHost(&host, "A", 1), 255);
}

// The first line gives the default realm. Each realm is listed once however many host lines it
// has, the .KERBEROS.OPTION. line is not taken for a realm, and the KDC box shows the first host:
// kdc-b, not kdc-b2.
TEST_F(DefaultRealmPage, KerberosFourAloneReadsTheRealmsOfKrbCon)
{
    onlyKerberos4();
    writeBytes(krbConPath, "B.REALM\nA.REALM kdc-a\nB.REALM kdc-b admin server\nA.REALM kdc-a2\n"
                           "B.REALM\tkdc-b2\n.KERBEROS.OPTION. dns\n");
    CKrbConfigOptions* page = open();
    EXPECT_EQ(items(page->realmBox()), (QStringList{QStringLiteral("A.REALM"), QStringLiteral("B.REALM")}));
    EXPECT_EQ(page->realmBox()->currentText(), QStringLiteral("B.REALM"));
    EXPECT_EQ(page->kdcServerEdit()->text(), QStringLiteral("kdc-b"));
    choose(page, QStringLiteral("A.REALM"));
    EXPECT_EQ(page->kdcServerEdit()->text(), QStringLiteral("kdc-a"));
    ASSERT_TRUE(page->onApply());
    EXPECT_EQ(readBytes(krbConPath), "A.REALM\nA.REALM kdc-a\nB.REALM kdc-b admin server\nA.REALM kdc-a2\n"
                                     "B.REALM\tkdc-b2\n.KERBEROS.OPTION. dns\n");
    // With Kerberos 4 alone, Apply must not bring a krb5.conf into being.
    EXPECT_FALSE(QFile::exists(krb5ConfPath()));
}

TEST_F(DefaultRealmPage, KerberosFourAloneWithoutKrbConShowsTheBuiltInDefaults)
{
    onlyKerberos4();
    CKrbConfigOptions* page = open();
    EXPECT_EQ(page->realmBox()->currentText(), QStringLiteral("EXAMPLE.COM"));
    EXPECT_EQ(page->kdcServerEdit()->text(), QStringLiteral("kerberos.example.com"));
    EXPECT_TRUE(m_boxes.texts().isEmpty()) << m_boxes.texts().join(QLatin1Char('|')).toStdString();
}

// KRB.CON is replaced, never deleted and recreated: at no moment is there no KRB.CON.
TEST_F(DefaultRealmPage, KrbConIsNeverMissingWhileItIsRewritten)
{
    writeKrb5Conf(kKrb5Conf);
    writeBytes(krbConPath, "A.EXAMPLE\nA.EXAMPLE kdc-a.example\n");
    CKrbConfigOptions* page = open();
    choose(page, QStringLiteral("C.EXAMPLE"));

    // Non-blocking, so that read() fails once the queue is empty and ends the loop below instead
    // of waiting for more events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set up just before Apply, so only its own file operations are seen. Deleting KRB.CON or
    // moving it aside would report that name; renaming a new file over it reports only the new
    // file's old name, which is why other names in the list are accepted.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(m_dir.path()).constData(), IN_DELETE | IN_MOVED_FROM), 0);
    ASSERT_TRUE(page->onApply());
    QStringList gone;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t count; (count = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len)
                gone << QString::fromLocal8Bit(event->name);
            // Events vary in length: a fixed header, then len bytes of padded name. With a 16-byte
            // header and a name padded to 16, the next event starts 32 bytes on.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_FALSE(gone.contains(QStringLiteral("KRB.CON"))) << gone.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readBytes(krbConPath), "C.EXAMPLE\nA.EXAMPLE kdc-a.example\n");
}

TEST_F(DefaultRealmPage, AKrb5ConfChangedBehindOurBackIsNotOverwritten)
{
    writeKrb5Conf(kKrb5Conf);
    CKrbConfigOptions* page = open();
    choose(page, QStringLiteral("B.EXAMPLE"));
    const QByteArray theirs = kKrb5Conf + "[capaths]\n";
    // Written after the page has read the file, so Apply meets content it does not know; even an
    // added section that has nothing to do with the realm must stop the save.
    writeKrb5Conf(theirs);
    EXPECT_FALSE(page->onApply());
    EXPECT_EQ(krb5Conf(), theirs);
    // Fatal, because first() below needs a list that is not empty.
    ASSERT_EQ(m_boxes.shown().size(), 1);
    EXPECT_EQ(m_boxes.shown().first().text, QStringLiteral("OnApply::There is an error, profile will not be saved!!!") +
                                                QString(20, QLatin1Char(' ')) +
                                                QStringLiteral("\nIf this error persist, contact your administrator."));
    EXPECT_TRUE(m_boxes.shown().first().detail.contains(QStringLiteral("changed"), Qt::CaseInsensitive))
        << m_boxes.shown().first().detail.toStdString();
}

TEST_F(DefaultRealmPage, AFailedWriteKeepsThePageOpenAndTheFilesAsTheyWere)
{
    writeKrb5Conf(kKrb5Conf);
    const QByteArray krbCon = "A.EXAMPLE\nA.EXAMPLE kdc-a.example\n";
    writeBytes(krbConPath, krbCon);
    CKrbConfigOptions* page = open();
    choose(page, QStringLiteral("C.EXAMPLE"));

    // A folder nobody may write into, with files everyone may.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    // Both files stay writable, so the refusal can come only from the folder, where a replacement
    // file has to be created.
    ASSERT_EQ(::chmod(QFile::encodeName(krbConPath).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(krb5ConfPath()).constData(), 0666), 0);
    // The outcome is packed into one string, so that the return value and the box can be checked
    // outside the lambda. Here it is the box's text that matters, in the full disk case its
    // detail.
    const std::string readOnlyFolder = asPlainUser([&] {
        const bool applied = page->onApply();
        const QList<tavro::MessageRequest> shown = m_boxes.shown();
        return std::string(applied ? "applied" : "kept open") + " | " +
               (shown.isEmpty() ? std::string("no box") : shown.first().text.toStdString());
    });
    EXPECT_EQ(readOnlyFolder, "kept open | OnApply::Can't open configuration file: " + krbConPath.toStdString());

    // Eight bytes are less than even the new KRB.CON needs (10 for its first line, 34 in all), so
    // no file can be written whole.
    const std::string fullDisk = withFileSizeLimit(8, [&] {
        const bool applied = page->onApply();
        const QList<tavro::MessageRequest> shown = m_boxes.shown();
        return std::string(applied ? "applied" : "kept open") + " | " +
               (shown.isEmpty() ? std::string("no box") : shown.first().detail.toStdString());
    });
    // Twelve is the length of "kept open | "; the rest is the detail, searched for the system's
    // own wording of the error.
    EXPECT_EQ(fullDisk.substr(0, 12), "kept open | ") << fullDisk;
    EXPECT_NE(fullDisk.find("File too large"), std::string::npos) << fullDisk;

    EXPECT_EQ(readBytes(krbConPath), krbCon);
    EXPECT_EQ(krb5Conf(), kKrb5Conf);
    // Hidden files are listed too, so a temporary file left by either failed write would show up
    // here.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("KRB.CON"), QStringLiteral("krb5.conf")}));
}

} // namespace
