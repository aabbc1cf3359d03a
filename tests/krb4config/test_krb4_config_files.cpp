// SPDX-License-Identifier: GPL-2.0-or-later
// The formats of krb.con and krbrealm.con: what the readers make of a file, the bytes the writers give, and
// the entries that stand in for missing files.
#include "tests/krb4config/Krb4TestFiles.h"

#include "krb4config/Krb4ConfigFiles.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

using tavro::test::readBytes;
using tavro::test::writeBytes;

namespace {

using Entries = QList<QByteArray>;

// GoogleTest builds a new fixture for each test, so every test starts with an empty temporary
// folder, which QTemporaryDir deletes at the end. Within one test the folder is shared by all
// cases of a table.
class Krb4Files : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths in a
    // folder that could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Writes to the same path at each call, so a case's content takes the place of the previous
    // one. A test that needs two files at once has to name the second itself.
    QString file(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("KRB.CON"));
        writeBytes(path, content);
        return path;
    }

    QTemporaryDir m_dir;
};

TEST_F(Krb4Files, ReadsKrbCon)
{
    // 311 bytes in all, 11 for the realm and its blank and 300 for the host. The reader must
    // return it as one entry, neither cut nor split.
    const QByteArray longLine = "LONG.REALM " + QByteArray(300, 'h');
    struct Case
    {
        const char* name;
        QByteArray content;
        // The lines expected after the first one, without their line ends and without any option
        // line.
        Entries entries;
        bool dns;
        // Counts lines that hold neither a blank nor a tab, whether they are entries or option
        // lines. The first line is not counted.
        int defective;
    };
    // A defective line is counted but still kept as an entry. "#comment" counts because it is one
    // word, "# a comment" does not, and both are kept since the number sign has no meaning here.
    // An empty line counts, a line of three blanks does not. Option lines never become entries,
    // whatever follows the prefix, and only a lower-case "dns" with nothing after it sets the
    // flag. ".KERBEROS.OPTION.dns" does both: it sets the flag and, having no blank, counts as one
    // defect.
    const Case cases[] = {
        {"empty file", "", {}, false, 0},
        {"first line only", "EXAMPLE.COM\n", {}, false, 0},
        {"first line only, no line end", "EXAMPLE.COM", {}, false, 0},
        {"hosts",
         "EXAMPLE.COM\nEXAMPLE.COM kdc1.example.com admin server\nOTHER.ORG kdc.other.org\n",
         {"EXAMPLE.COM kdc1.example.com admin server", "OTHER.ORG kdc.other.org"},
         false,
         0},
        {"last line without line end", "R\nA a.example\nB b.example", {"A a.example", "B b.example"}, false, 0},
        {"CR LF", "R\r\nA a.example\r\nB b.example\r\n", {"A a.example", "B b.example"}, false, 0},
        {"CR without LF stays", "R\nA\ra.example\n", {"A\ra.example"}, false, 1},
        {"blank line", "R\nA a.example\n\nB b.example\n", {"A a.example", "", "B b.example"}, false, 1},
        {"tab separated", "R\nA\ta.example\n", {"A\ta.example"}, false, 0},
        {"blanks only", "R\n   \n", {"   "}, false, 0},
        {"one word", "R\nkdc.example\n", {"kdc.example"}, false, 1},
        {"number sign lines", "R\n#comment\n# a comment\n", {"#comment", "# a comment"}, false, 1},
        {"longer than a line buffer", "R\n" + longLine + "\n", {longLine}, false, 0},
        {"dns, one blank", "R\nA a\n.KERBEROS.OPTION. dns\n", {"A a"}, true, 0},
        {"dns, no blank", "R\n.KERBEROS.OPTION.dns\n", {}, true, 1},
        {"dns, tab", "R\n.KERBEROS.OPTION.\tdns\n", {}, true, 0},
        {"dns, blanks and tabs", "R\n.KERBEROS.OPTION. \t  \tdns\n", {}, true, 0},
        {"dns, CR LF", "R\r\n.KERBEROS.OPTION. dns\r\n", {}, true, 0},
        {"dns, no line end", "R\n.KERBEROS.OPTION. dns", {}, true, 0},
        {"dns before hosts", "R\n.KERBEROS.OPTION. dns\nA a\n", {"A a"}, true, 0},
        {"DNS", "R\n.KERBEROS.OPTION. DNS\n", {}, false, 0},
        {"dns, trailing blank", "R\n.KERBEROS.OPTION. dns \n", {}, false, 0},
        {"other option", "R\n.KERBEROS.OPTION. other\n.KERBEROS.OPTION.\n", {}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<KrbConEntries> read = ReadKrbConEntries(file(c.content));
        // An empty file must still give a value; only an absent one gives none. The check is fatal
        // because the optional is dereferenced next, so a failure here also skips the remaining
        // cases.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->entries, c.entries);
        EXPECT_EQ(read->dns, c.dns);
        EXPECT_EQ(read->defectiveCount, c.defective);
    }
}

TEST_F(Krb4Files, ReadsKrbRealmCon)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        Entries entries;
        int defective;
    };
    // Unlike krb.con, this format has no special first line and no options: the first line is
    // already an entry, and a ".KERBEROS.OPTION. dns" line is kept like a mapping. The defect rule
    // is the same, so "example.com", "#" and the empty line add up to 3.
    const Case cases[] = {
        {"empty file", "", {}, 0},
        {"mappings",
         ".example.com EXAMPLE.COM\nhost.other.org\tOTHER.ORG\n",
         {".example.com EXAMPLE.COM", "host.other.org\tOTHER.ORG"},
         0},
        {"no last line end", ".example.com EXAMPLE.COM", {".example.com EXAMPLE.COM"}, 0},
        {"CR LF", ".example.com EXAMPLE.COM\r\n\r\n", {".example.com EXAMPLE.COM", ""}, 1},
        {"defective lines", "example.com\n#\n\n", {"example.com", "#", ""}, 3},
        {"no option lines here", ".KERBEROS.OPTION. dns\n", {".KERBEROS.OPTION. dns"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<KrbRealmConEntries> read = ReadKrbRealmConEntries(file(c.content));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->entries, c.entries);
        EXPECT_EQ(read->defectiveCount, c.defective);
    }
}

TEST_F(Krb4Files, MissingFilesAreAbsent)
{
    const QString missing = m_dir.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(ReadKrbConEntries(missing));
    EXPECT_FALSE(ReadKrbRealmConEntries(missing));
    // A folder exists but cannot be read as a file, so both readers must treat it as absent too,
    // not as an empty file.
    EXPECT_FALSE(ReadKrbConEntries(m_dir.path()));
    EXPECT_FALSE(ReadKrbRealmConEntries(m_dir.path()));
}

TEST_F(Krb4Files, WritesKrbCon)
{
    struct Case
    {
        const char* name;
        std::optional<QByteArray> before; // none: no file yet
        Entries entries;
        bool dns;
        QByteArray after;
    };
    // As with the long entry in the reading test, a first line of 300 bytes has to be carried over
    // whole.
    const QByteArray longRealm = QByteArray(300, 'R');
    // The writer keeps the first line with its own line end, CR LF included, and replaces
    // everything after it with lines ending in LF. The dns option goes last, and other option
    // lines are lost. A missing or empty file gets an empty first line: without it, "A a" would
    // itself become the first line and be skipped at the next read.
    const Case cases[] = {
        {"missing file", std::nullopt, {"EXAMPLE.COM kdc.example.com"}, false, "\nEXAMPLE.COM kdc.example.com\n"},
        {"empty file", "", {"A a"}, false, "\nA a\n"},
        {"first line kept, the rest replaced",
         "EXAMPLE.COM\nOLD old\n.KERBEROS.OPTION. dns\n",
         {"A a", "B\tb"},
         false,
         "EXAMPLE.COM\nA a\nB\tb\n"},
        {"first line with CR LF", "EXAMPLE.COM\r\nOLD old\r\n", {"A a"}, false, "EXAMPLE.COM\r\nA a\n"},
        {"empty entries are empty lines", "R\n", {"A a", "", "B b"}, false, "R\nA a\n\nB b\n"},
        {"dns", "R\n", {"A a"}, true, "R\nA a\n.KERBEROS.OPTION. dns\n"},
        {"other options dropped", "R\n.KERBEROS.OPTION. DNS\n.KERBEROS.OPTION. dns \n", {}, false, "R\n"},
        {"nothing but the first line", "R\nA a\n", {}, false, "R\n"},
        {"first line without line end", "EXAMPLE.COM", {"A a"}, false, "EXAMPLE.COM\nA a\n"},
        {"long first line", longRealm + "\nA a\n", {"B b"}, false, longRealm + "\nB b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_dir.filePath(QStringLiteral("KRB.CON"));
        // Without this, the case that expects no file would find the one left by an earlier case
        // and keep its first line.
        QFile::remove(path);
        if (c.before)
            writeBytes(path, *c.before);
        const KrbWriteResult result = WriteKrbConEntries(path, c.entries, c.dns);
        EXPECT_TRUE(result.ok()) << result.reason.toStdString();
        EXPECT_EQ(readBytes(path), c.after);
    }
}

TEST_F(Krb4Files, WritesKrbRealmCon)
{
    const QString path = m_dir.filePath(QStringLiteral("KRBREALM.CON"));
    ASSERT_TRUE(WriteKrbRealmConEntries(path, {".example.com EXAMPLE.COM", "", "host\tOTHER.ORG"}).ok());
    EXPECT_EQ(readBytes(path), ".example.com EXAMPLE.COM\n\nhost\tOTHER.ORG\n");
    // An empty list must empty the file. There is no first line to preserve here, so nothing of
    // the three lines written before may remain.
    ASSERT_TRUE(WriteKrbRealmConEntries(path, {}).ok());
    EXPECT_EQ(readBytes(path), "");
}

// What a page reads it writes back, byte for byte, when nothing was edited.
TEST_F(Krb4Files, RoundTrip)
{
    // Only the first line ends in CR LF and the dns option stands last, because that is how the
    // writer lays a file out. CR LF on an entry, or the option placed higher up, would be
    // normalised and the bytes would differ.
    const QByteArray krbCon = "EXAMPLE.COM\r\n"
                              "EXAMPLE.COM kdc1.example.com admin server\n"
                              "EXAMPLE.COM\tkdc2.example.com\n"
                              "\n"
                              "# not a comment\n"
                              "OTHER.ORG kdc.other.org admin_server\n"
                              ".KERBEROS.OPTION. dns\n";
    const QString path = file(krbCon);
    const std::optional<KrbConEntries> read = ReadKrbConEntries(path);
    ASSERT_TRUE(read);
    // The flag has to travel along with the entries: the reader takes the option line out of the
    // list, so passing false here would drop the last line.
    ASSERT_TRUE(WriteKrbConEntries(path, read->entries, read->dns).ok());
    EXPECT_EQ(readBytes(path), krbCon);

    // "example.com" and the empty last line are defective, yet they have to survive the round
    // trip: the count only informs and removes nothing.
    const QByteArray krbRealmCon = ".example.com EXAMPLE.COM\nexample.com\nhost.other.org\tOTHER.ORG\n\n";
    const QString realmPath = m_dir.filePath(QStringLiteral("KRBREALM.CON"));
    writeBytes(realmPath, krbRealmCon);
    const std::optional<KrbRealmConEntries> mappings = ReadKrbRealmConEntries(realmPath);
    ASSERT_TRUE(mappings);
    ASSERT_TRUE(WriteKrbRealmConEntries(realmPath, mappings->entries).ok());
    EXPECT_EQ(readBytes(realmPath), krbRealmCon);
}

TEST_F(Krb4Files, DefaultEntriesComeFromTheSettings)
{
    // The store lives in the test's folder, so no settings of the user running the tests can reach
    // the results, and the first two checks see the built-in defaults.
    tavro::Settings settings(tavro::RegistryStore({m_dir.path()}, true));
    EXPECT_EQ(DefaultKrbConEntry(settings), "EXAMPLE.COM kerberos.example.com");
    EXPECT_EQ(DefaultKrbRealmConEntry(settings), ".example.com EXAMPLE.COM");

    ASSERT_TRUE(settings.setString(QStringLiteral("Krb4DefaultRealm"), QStringLiteral("CORP.TEST")));
    ASSERT_TRUE(settings.setString(QStringLiteral("Krb4DefaultKdc"), QStringLiteral("kdc.corp.test")));
    ASSERT_TRUE(settings.setString(QStringLiteral("Krb4DefaultDomain"), QStringLiteral(".corp.test")));
    EXPECT_EQ(DefaultKrbConEntry(settings), "CORP.TEST kdc.corp.test");
    // The realm setting feeds both entries: it comes first in the krb.con entry and second, after
    // the domain, in this one.
    EXPECT_EQ(DefaultKrbRealmConEntry(settings), ".corp.test CORP.TEST");

    // A value emptied by hand would make a defective entry: the built-in default stands in for it.
    ASSERT_TRUE(settings.setString(QStringLiteral("Krb4DefaultKdc"), QStringLiteral(" ")));
    // The fallback works value by value. The blank KDC is replaced by the built-in host, while the
    // realm stored above stays in use.
    EXPECT_EQ(DefaultKrbConEntry(settings), "CORP.TEST kerberos.example.com");
}

} // namespace
