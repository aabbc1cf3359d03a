// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration writer on files of the kinds found on real machines, each edit kind the program makes: only
// the edited lines change, and the library reads the result as the edited tree.
#include "tests/krb5config/WriterTestSupport.h"

#include "krb5config/ConfigWriter.h"
#include "krb5config/LinkedProfileCalls.h"
#include "krb5config/ProfileSession.h"
#include "krb5config/UnifiedDiff.h"
#include "tests/kdc/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <functional>
#include <memory>

using namespace tavro::krb5config;
using tavro::test::Names;
using tavro::test::readBytes;
using tavro::test::writeBytes;

namespace {

struct Fixture
{
    const char* name;
    const char* text; ///< @DIR@ stands for the test's folder
    const char* kdc1; ///< the first kdc value of EXAMPLE.TEST
    const char* unit; ///< the file's indentation step
    std::vector<std::pair<const char*, const char*>> includes = {};
};

const Fixture kFixtures[] = {
    {"comments",
     "# Site configuration\n"
     "; managed by hand\n"
     "\n"
     "[libdefaults]\n"
     "\t# the realm of most users\n"
     "\tdefault_realm = EXAMPLE.TEST\n"
     "\t; rdns = false\n"
     "\n"
     "[realms]\n"
     "\tEXAMPLE.TEST = {\n"
     "\t\t# the primary first\n"
     "\t\tkdc = kdc1.example.test\n"
     "\t\tkdc = kdc2.example.test\n"
     "\t\tadmin_server = admin.example.test\n"
     "\t\t; end of the realm\n"
     "\t}\n"
     "\n"
     "[domain_realm]\n"
     "\t# the one mapping\n"
     "\t.example.test = EXAMPLE.TEST\n"
     "# the end\n",
     "kdc1.example.test", "\t"},
    {"tabs_and_spaces",
     "[libdefaults]\n"
     "    default_realm = EXAMPLE.TEST\n"
     "\tdns_lookup_kdc = false\n"
     "[realms]\n"
     "  EXAMPLE.TEST = {\n"
     "\tkdc = kdc1.example.test\n"
     "      kdc  =  kdc2.example.test\n"
     "    admin_server=admin.example.test\n"
     "  }\n"
     "[domain_realm]\n"
     " \t.example.test = EXAMPLE.TEST\n",
     "kdc1.example.test", "    "},
    {"brace_on_next_line",
     "[libdefaults]\n"
     "\tdefault_realm = EXAMPLE.TEST\n"
     "\n"
     "[realms]\n"
     "\tEXAMPLE.TEST =\n"
     "\t{\n"
     "\t\tkdc = kdc1.example.test\n"
     "\t\tkdc = kdc2.example.test\n"
     "\t\tadmin_server = admin.example.test\n"
     "\t}\n"
     "\n"
     "[domain_realm]\n"
     "\t.example.test = EXAMPLE.TEST\n",
     "kdc1.example.test", "\t"},
    {"host_and_port",
     "[libdefaults]\n"
     "  default_realm = EXAMPLE.TEST\n"
     "[realms]\n"
     "  EXAMPLE.TEST = {\n"
     "    kdc = kdc1.example.test:88\n"
     "    kdc = kdc2.example.test:750\n"
     "    admin_server = admin.example.test:749\n"
     "    kpasswd_server = admin.example.test:464\n"
     "  }\n"
     "[domain_realm]\n"
     "  .example.test = EXAMPLE.TEST\n",
     "kdc1.example.test:88", "  "},
    {"include_and_includedir",
     "includedir @DIR@/krb5.conf.d/\n"
     "include @DIR@/site.conf\n"
     "\n"
     "[libdefaults]\n"
     "\tdefault_realm = EXAMPLE.TEST\n"
     "\n"
     "[realms]\n"
     "\tEXAMPLE.TEST = {\n"
     "\t\tkdc = kdc1.example.test\n"
     "\t\tkdc = kdc2.example.test\n"
     "\t\tadmin_server = admin.example.test\n"
     "\t}\n"
     "\n"
     "[domain_realm]\n"
     "\t.example.test = EXAMPLE.TEST\n",
     "kdc1.example.test",
     "\t",
     {{"krb5.conf.d/freeipa", "[libdefaults]\n    dns_lookup_kdc = false\n"
                              "[realms]\n    OTHER.TEST = {\n        kdc = kdc.other.test\n    }\n"},
      {"krb5.conf.d/notes.txt", "this is not read: the name does not qualify\n"},
      {"site.conf", "[appdefaults]\n\tforwardable = true\n"}}},
    {"plugins_dbmodules_unknown",
     "[libdefaults]\n"
     "\tdefault_realm = EXAMPLE.TEST\n"
     "\n"
     "[plugins]\n"
     "\tccselect = {\n"
     "\t\tmodule = mine:/usr/lib/mine.so\n"
     "\t\tenable_only = mine\n"
     "\t}\n"
     "\n"
     "[realms]\n"
     "\tEXAMPLE.TEST = {\n"
     "\t\tkdc = kdc1.example.test\n"
     "\t\tkdc = kdc2.example.test\n"
     "\t\tadmin_server = admin.example.test\n"
     "\t\tdatabase_module = ldapconf\n"
     "\t}\n"
     "\n"
     "[dbmodules]\n"
     "\tldapconf = {\n"
     "\t\tdb_library = kldap\n"
     "\t}\n"
     "\n"
     "[site_specific]\n"
     "\tanything = goes here\n"
     "\tand = { this is a value\n"
     "\n"
     "[domain_realm]\n"
     "\t.example.test = EXAMPLE.TEST\n",
     "kdc1.example.test", "\t"},
    {"subsections_two_deep",
     "[libdefaults]\n"
     "\tdefault_realm = EXAMPLE.TEST\n"
     "[appdefaults]\n"
     "\tpam = {\n"
     "\t\tEXAMPLE.TEST = {\n"
     "\t\t\tforwardable = true\n"
     "\t\t}\n"
     "\t}\n"
     "[realms]\n"
     "\tEXAMPLE.TEST = {\n"
     "\t\tkdc = kdc1.example.test\n"
     "\t\tkdc = kdc2.example.test\n"
     "\t\tadmin_server = admin.example.test\n"
     "\t\tauth_to_local = {\n"
     "\t\t\trule = RULE:[1:$1]\n"
     "\t\t}\n"
     "\t}\n"
     "[domain_realm]\n"
     "\t.example.test = EXAMPLE.TEST\n",
     "kdc1.example.test", "\t"},
    {"final_markers",
     "[libdefaults]*\n"
     "\tdefault_realm = EXAMPLE.TEST\n"
     "\tdns_lookup_kdc* = false\n"
     "[realms]\n"
     "\tEXAMPLE.TEST = {\n"
     "\t\tkdc* = kdc1.example.test\n"
     "\t\tkdc = kdc2.example.test\n"
     "\t\tadmin_server = admin.example.test\n"
     "\t}*\n"
     "[domain_realm]*\n"
     "\t.example.test = EXAMPLE.TEST\n",
     "kdc1.example.test", "\t"},
    {"crlf",
     "# written on another system\r\n"
     "[libdefaults]\r\n"
     "\tdefault_realm = EXAMPLE.TEST\r\n"
     "\r\n"
     "[realms]\r\n"
     "\tEXAMPLE.TEST = {\r\n"
     "\t\tkdc = kdc1.example.test\r\n"
     "\t\tkdc = kdc2.example.test\r\n"
     "\t\tadmin_server = admin.example.test\r\n"
     "\t}\r\n"
     "\r\n"
     "[domain_realm]\r\n"
     "\t.example.test = EXAMPLE.TEST\r\n",
     "kdc1.example.test", "\t"},
    {"no_final_line_end",
     "[libdefaults]\n"
     "\tdefault_realm = EXAMPLE.TEST\n"
     "[realms]\n"
     "\tEXAMPLE.TEST = {\n"
     "\t\tkdc = kdc1.example.test\n"
     "\t\tkdc = kdc2.example.test\n"
     "\t\tadmin_server = admin.example.test\n"
     "\t}\n"
     "[domain_realm]\n"
     "\t.example.test = EXAMPLE.TEST",
     "kdc1.example.test", "\t"},
};

/// The text as lines, each with its line end.
std::vector<QByteArray> linesOf(const QByteArray& text)
{
    std::vector<QByteArray> lines;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype newline = text.indexOf('\n', from);
        const qsizetype end = newline < 0 ? text.size() : newline + 1;
        lines.push_back(text.mid(from, end - from));
        from = end;
    }
    return lines;
}

QByteArray joined(const std::vector<QByteArray>& lines)
{
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line;
    return text;
}

QByteArray lineEnd(const QByteArray& line)
{
    return line.endsWith("\r\n") ? QByteArrayLiteral("\r\n") : line.endsWith('\n') ? QByteArrayLiteral("\n") : "";
}

int firstLine(const std::vector<QByteArray>& lines, const char* text, int from = 0)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].contains(text))
            return i;
    }
    ADD_FAILURE() << "no line with " << text;
    return 0;
}

/// One edit through the profile library's own calls, as the configuration pages make it, and what it must do
/// to the text (worked out on the text alone).
struct Edit
{
    const char* name;
    std::function<long(profile_t, const Fixture&)> apply;
    std::function<QByteArray(const QByteArray&, const Fixture&)> expected;
};

QByteArray eolOf(const QByteArray& text)
{
    return text.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

const Edit kEdits[] = {
    {"set",
     [](profile_t p, const Fixture&) {
         return profile_update_relation(p, Names{"libdefaults", "default_realm", nullptr}.get(), "EXAMPLE.TEST",
                                        "NEW.TEST");
     },
     [](const QByteArray& text, const Fixture&) {
         std::vector<QByteArray> lines = linesOf(text);
         QByteArray& line = lines[firstLine(lines, "default_realm")];
         line = line.left(line.indexOf("EXAMPLE.TEST")) + "NEW.TEST" + lineEnd(line);
         return joined(lines);
     }},
    {"add",
     [](profile_t p, const Fixture&) {
         return profile_add_relation(p, Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get(), "kdc9.example.test:88");
     },
     [](const QByteArray& text, const Fixture&) {
         std::vector<QByteArray> lines = linesOf(text);
         const int at = firstLine(lines, "kdc2.");
         const QByteArray& line = lines[at];
         lines.insert(lines.begin() + at + 1, line.left(line.indexOf("kdc2.")) + "kdc9.example.test:88" + eolOf(text));
         return joined(lines);
     }},
    {"unset_one",
     [](profile_t p, const Fixture& f) {
         return profile_update_relation(p, Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get(), f.kdc1, nullptr);
     },
     [](const QByteArray& text, const Fixture&) {
         std::vector<QByteArray> lines = linesOf(text);
         lines.erase(lines.begin() + firstLine(lines, "kdc1."));
         return joined(lines);
     }},
    {"unset_all",
     [](profile_t p, const Fixture&) {
         return profile_clear_relation(p, Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get());
     },
     [](const QByteArray& text, const Fixture&) {
         std::vector<QByteArray> lines = linesOf(text);
         std::erase_if(lines, [](const QByteArray& line) { return line.contains("kdc1.") || line.contains("kdc2."); });
         return joined(lines);
     }},
    {"rename_realm",
     [](profile_t p, const Fixture&) {
         return profile_rename_section(p, Names{"realms", "EXAMPLE.TEST", nullptr}.get(), "RENAMED.TEST");
     },
     [](const QByteArray& text, const Fixture&) {
         std::vector<QByteArray> lines = linesOf(text);
         QByteArray& line = lines[firstLine(lines, "EXAMPLE.TEST =", firstLine(lines, "[realms]"))];
         line.replace(line.indexOf("EXAMPLE.TEST"), 12, "RENAMED.TEST");
         return joined(lines);
     }},
    {"add_section",
     [](profile_t p, const Fixture&) {
         return profile_add_relation(p, Names{"capaths", "EXAMPLE.TEST", "OTHER.TEST", nullptr}.get(), ".");
     },
     [](const QByteArray& text, const Fixture& f) {
         const QByteArray eol = eolOf(text);
         const QByteArray unit(f.unit);
         QByteArray expected = text;
         if (!expected.endsWith('\n'))
             expected += eol;
         return expected + eol + "[capaths]" + eol + unit + "EXAMPLE.TEST = {" + eol + unit + unit + "OTHER.TEST = ." +
                eol + unit + "}" + eol;
     }},
    {"remove_last_relation",
     [](profile_t p, const Fixture&) {
         return profile_update_relation(p, Names{"domain_realm", ".example.test", nullptr}.get(), "EXAMPLE.TEST",
                                        nullptr);
     },
     [](const QByteArray& text, const Fixture&) {
         std::vector<QByteArray> lines = linesOf(text);
         lines.erase(lines.begin() + firstLine(lines, ".example.test ="));
         return joined(lines);
     }},
};

/// A fixture written into a folder of its own, opened for editing.
class FixtureFiles
{
public:
    explicit FixtureFiles(const Fixture& fixture)
    {
        for (const auto& [name, text] : fixture.includes) {
            const QString path = m_dir.filePath(QString::fromUtf8(name));
            QDir().mkpath(QFileInfo(path).absolutePath());
            writeBytes(path, text);
        }
        m_original = QByteArray(fixture.text).replace("@DIR@", QFile::encodeName(m_dir.path()));
        m_path = m_dir.filePath(QStringLiteral("krb5.conf"));
        writeBytes(m_path, m_original);
    }

    const QString& path() const { return m_path; }
    const QByteArray& original() const { return m_original; }
    QString folder() const { return m_dir.path(); }

    std::unique_ptr<ProfileSession> open() const
    {
        QString error;
        std::unique_ptr<ProfileSession> session = ProfileSession::open(linkedProfileCalls(), m_path, &error);
        EXPECT_TRUE(session) << error.toStdString();
        return session;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_original;
};

std::vector<std::string> changedLines(const QByteArray& before, const QByteArray& after)
{
    std::vector<std::string> changed;
    for (const UnifiedDiff::Line& line : UnifiedDiff::compare(before, after)) {
        if (line.kind != ' ')
            changed.push_back(line.kind + line.text.toStdString());
    }
    return changed;
}

class WriterTable : public testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P(WriterTable, ChangesOnlyTheEditedLinesAndReadsBackAsTheEditedTree)
{
    const Fixture& fixture = kFixtures[std::get<0>(GetParam())];
    const Edit& edit = kEdits[std::get<1>(GetParam())];
    FixtureFiles files(fixture);
    tavro::test::ScopedEnv config("KRB5_CONFIG", files.path());
    std::unique_ptr<ProfileSession> session = files.open();
    ASSERT_TRUE(session);
    ASSERT_EQ(edit.apply(session->profile(), fixture), 0);

    const SaveResult result = session->save();
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.status, SaveStatus::Saved);

    const QByteArray written = readBytes(files.path());
    const QByteArray expected = edit.expected(files.original(), fixture);
    EXPECT_EQ(changedLines(files.original(), written), changedLines(files.original(), expected))
        << tavro::test::diffText(files.original(), written);
    EXPECT_EQ(written, expected) << tavro::test::diffText(expected, written);

    const std::optional<ViewNode> library = tavro::test::libraryView(files.path());
    const std::optional<ViewNode> edited = tavro::test::profileView(session->profile());
    ASSERT_TRUE(library && edited);
    EXPECT_TRUE(*library == *edited) << ProfileView::firstDifference(*library, *edited).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, WriterTable,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kFixtures))),
                                          testing::Range(0, static_cast<int>(std::size(kEdits)))),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kFixtures[std::get<0>(info.param)].name) + "_" +
                                    kEdits[std::get<1>(info.param)].name;
                         });

// The KDC drag list rewrites a realm's kdc and admin_server relations in the new order (clear both, add them
// again): the file swaps two lines and keeps the rest.
TEST(ConfigWriter, KeepsAReorderedKdcListToTwoLines)
{
    FixtureFiles files(kFixtures[0]);
    std::unique_ptr<ProfileSession> session = files.open();
    ASSERT_TRUE(session);
    profile_t p = session->profile();
    ASSERT_EQ(profile_clear_relation(p, Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get()), 0);
    ASSERT_EQ(profile_clear_relation(p, Names{"realms", "EXAMPLE.TEST", "admin_server", nullptr}.get()), 0);
    ASSERT_EQ(profile_add_relation(p, Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get(), "kdc2.example.test"), 0);
    ASSERT_EQ(
        profile_add_relation(p, Names{"realms", "EXAMPLE.TEST", "admin_server", nullptr}.get(), "admin.example.test"),
        0);
    ASSERT_EQ(profile_add_relation(p, Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get(), "kdc1.example.test"), 0);

    const SaveResult result = session->save();
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    const QByteArray written = readBytes(files.path());
    EXPECT_EQ(changedLines(files.original(), written).size(), 2u) << tavro::test::diffText(files.original(), written);
    EXPECT_TRUE(written.contains("\t\tkdc = kdc2.example.test\n\t\tkdc = kdc1.example.test\n"));
    EXPECT_TRUE(*tavro::test::libraryView(files.path()) == *tavro::test::profileView(p));
}

// Values the reader would change unquoted are written quoted, and read back as they were.
TEST(ConfigWriter, QuotesValuesThatNeedIt)
{
    struct Case
    {
        QByteArray value;
        QByteArray line;
    };
    const Case cases[] = {
        {" leading blank", "\tv = \" leading blank\"\n"},
        {"trailing tab\t", "\tv = \"trailing tab\\t\"\n"},
        {"", "\tv = \"\"\n"},
        {"\"quoted\" and \\", "\tv = \"\\\"quoted\\\" and \\\\\"\n"},
        {"# not a comment", "\tv = # not a comment\n"},
        {"a = b } c", "\tv = a = b } c\n"},
    };
    for (const Case& c : cases) {
        FixtureFiles files(kFixtures[0]);
        std::unique_ptr<ProfileSession> session = files.open();
        ASSERT_TRUE(session);
        ASSERT_EQ(
            profile_add_relation(session->profile(), Names{"libdefaults", "v", nullptr}.get(), c.value.constData()), 0);
        const SaveResult result = session->save();
        ASSERT_TRUE(result.ok) << result.message.toStdString();
        const QByteArray written = readBytes(files.path());
        EXPECT_TRUE(written.contains("\tdefault_realm = EXAMPLE.TEST\n" + c.line)) << written.toStdString();
        const std::optional<ViewNode> library = tavro::test::libraryView(files.path());
        ASSERT_TRUE(library);
        const QList<QByteArray>* values = library->section("libdefaults")->values("v");
        ASSERT_TRUE(values);
        EXPECT_EQ(*values, QList<QByteArray>{c.value});
    }
}

// What the syntax cannot hold is refused with the reason, and the file stays byte for byte as it was; so is a
// change of what an included file says, with the name of that file.
TEST(ConfigWriter, RefusesWhatTheFileCannotHold)
{
    struct Case
    {
        const char* what;
        std::function<long(profile_t)> edit;
        QString message;
    };
    const Case cases[] = {
        {"a line break in a value",
         [](profile_t p) {
             return profile_add_relation(p, Names{"libdefaults", "v", nullptr}.get(), "one\ntwo");
         },
         QStringLiteral("The value \"one\ntwo\" of libdefaults/v cannot be written into the configuration: it "
                        "contains a line break, which a line of the file cannot hold.")},
        {"a leading brace",
         [](profile_t p) {
             return profile_add_relation(p, Names{"libdefaults", "v", nullptr}.get(), "{x");
         },
         QStringLiteral("The value \"{x\" of libdefaults/v cannot be written into the configuration: it starts "
                        "with {, which would open a block.")},
        {"= in a name",
         [](profile_t p) {
             return profile_add_relation(p, Names{"libdefaults", "a=b", nullptr}.get(), "x");
         },
         QStringLiteral("The name \"a=b\" in libdefaults/a=b cannot be written into the configuration: it contains "
                        "=, which ends a name.")},
        {"a blank in a realm's new name",
         [](profile_t p) {
             return profile_rename_section(p, Names{"realms", "EXAMPLE.TEST", nullptr}.get(), "A B");
         },
         QStringLiteral("The name \"A B\" in realms cannot be written into the configuration: it contains a blank.")},
        {"a star in a name",
         [](profile_t p) {
             return profile_add_relation(p, Names{"libdefaults", "x*", nullptr}.get(), "1");
         },
         QStringLiteral("The name \"x*\" in libdefaults/x* cannot be written into the configuration: it contains "
                        "*, which marks a name as final.")},
        {"] in a section name",
         [](profile_t p) {
             return profile_add_relation(p, Names{"bad]", "x", nullptr}.get(), "1");
         },
         QStringLiteral("The name \"bad]\" in bad] cannot be written into the configuration: it contains ], which "
                        "ends a section name.")},
        {"an empty name",
         [](profile_t p) {
             return profile_add_relation(p, Names{"libdefaults", "", nullptr}.get(), "1");
         },
         QStringLiteral("The name \"\" in libdefaults/ cannot be written into the configuration: it is empty.")},
        {"a value of an included file",
         [](profile_t p) {
             return profile_clear_relation(p, Names{"libdefaults", "dns_lookup_kdc", nullptr}.get());
         },
         QStringLiteral("The value \"false\" of libdefaults/dns_lookup_kdc comes from the included file "
                        "@DIR@/krb5.conf.d/freeipa, which Tavro does not change. Change it in that file.")},
        {"a realm of an included file",
         [](profile_t p) {
             return profile_rename_section(p, Names{"realms", "OTHER.TEST", nullptr}.get(), "NEW");
         },
         QStringLiteral("realms/OTHER.TEST comes from the included file @DIR@/krb5.conf.d/freeipa, which Tavro "
                        "does not change. Change it in that file.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureFiles files(kFixtures[4]);
        std::unique_ptr<ProfileSession> session = files.open();
        ASSERT_TRUE(session);
        ASSERT_EQ(c.edit(session->profile()), 0);
        const SaveResult result = session->save();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, SaveStatus::Refused);
        EXPECT_EQ(result.message, QString(c.message).replace(QStringLiteral("@DIR@"), files.folder()));
        EXPECT_EQ(readBytes(files.path()), files.original());
        EXPECT_FALSE(session->plan().ok);
    }
}

// A realm that only an included file defines gets a block of its own in the file for a new kdc: the included
// file is not touched, and the library merges the two.
TEST(ConfigWriter, AddsToARealmOfAnIncludedFileInTheFileItself)
{
    FixtureFiles files(kFixtures[4]);
    const QString included = files.folder() + QStringLiteral("/krb5.conf.d/freeipa");
    const QByteArray includedBefore = readBytes(included);
    std::unique_ptr<ProfileSession> session = files.open();
    ASSERT_TRUE(session);
    ASSERT_EQ(profile_add_relation(session->profile(), Names{"realms", "OTHER.TEST", "kdc", nullptr}.get(),
                                   "kdc2.other.test"),
              0);
    const SaveResult result = session->save();
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(readBytes(included), includedBefore);
    EXPECT_EQ(readBytes(files.path()),
              QByteArray(files.original())
                  .replace("\t}\n\n[domain_realm]", "\t}\n\tOTHER.TEST = {\n\t\tkdc = kdc2.other.test\n\t}\n\n"
                                                    "[domain_realm]"));
    const std::optional<ViewNode> library = tavro::test::libraryView(files.path());
    ASSERT_TRUE(library);
    EXPECT_EQ(*library->section("realms")->section("OTHER.TEST")->values("kdc"),
              (QList<QByteArray>{"kdc.other.test", "kdc2.other.test"}));
}

// Saving twice from one session: the second save starts from what the first wrote.
TEST(ConfigWriter, SavesAgainFromWhatItWrote)
{
    FixtureFiles files(kFixtures[0]);
    std::unique_ptr<ProfileSession> session = files.open();
    ASSERT_TRUE(session);
    ASSERT_EQ(profile_add_relation(session->profile(), Names{"libdefaults", "rdns", nullptr}.get(), "false"), 0);
    ASSERT_TRUE(session->save().ok);
    ASSERT_EQ(profile_add_relation(session->profile(), Names{"libdefaults", "forwardable", nullptr}.get(), "true"), 0);
    const SaveResult second = session->save();
    ASSERT_TRUE(second.ok) << second.message.toStdString();
    EXPECT_TRUE(
        readBytes(files.path())
            .contains("\tdefault_realm = EXAMPLE.TEST\n\trdns = false\n\tforwardable = true\n\t; rdns = false"));
    EXPECT_EQ(session->save().status, SaveStatus::Unchanged);
}

} // namespace

namespace {

// The reader allows a file to end inside a { } block; nothing can go after its end then (found by the fuzz
// target: a new section went into the open block).
TEST(ConfigWriter, RefusesToAddASectionAfterAnUnclosedBlock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("krb5.conf"));
    const QByteArray text =
        "[libdefaults]\n\tdefault_realm = EXAMPLE.TEST\n[realms]\n\tEXAMPLE.TEST = {\n\t\tkdc = k\n";
    writeBytes(path, text);
    QString error;
    std::unique_ptr<ProfileSession> session = ProfileSession::open(linkedProfileCalls(), path, &error);
    ASSERT_TRUE(session) << error.toStdString();
    ASSERT_EQ(
        profile_add_relation(session->profile(), Names{"domain_realm", ".example.test", nullptr}.get(), "EXAMPLE.TEST"),
        0);
    const SaveResult result = session->save();
    EXPECT_EQ(result.status, SaveStatus::Refused);
    EXPECT_EQ(result.message, QStringLiteral("%1 ends inside the { } block opened on line 4, so Tavro cannot add a "
                                             "section after it. Close the block first.")
                                  .arg(path));
    EXPECT_EQ(readBytes(path), text);
}

} // namespace

namespace {

// The program links no Kerberos library: it fills the call table from libkrb5.so.3, loaded by name.
TEST(ConfigWriter, WorksWithTheCallsOfALoadedLibrary)
{
    void* library = ::dlopen("libkrb5.so.3", RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << ::dlerror();
    ProfileCalls calls;
    calls.init = reinterpret_cast<decltype(calls.init)>(::dlsym(library, "profile_init"));
    calls.abandon = reinterpret_cast<decltype(calls.abandon)>(::dlsym(library, "profile_abandon"));
    calls.getSubsectionNames =
        reinterpret_cast<decltype(calls.getSubsectionNames)>(::dlsym(library, "profile_get_subsection_names"));
    calls.getRelationNames =
        reinterpret_cast<decltype(calls.getRelationNames)>(::dlsym(library, "profile_get_relation_names"));
    calls.getValues = reinterpret_cast<decltype(calls.getValues)>(::dlsym(library, "profile_get_values"));
    calls.freeList = reinterpret_cast<decltype(calls.freeList)>(::dlsym(library, "profile_free_list"));
    auto addRelation = reinterpret_cast<decltype(&profile_add_relation)>(::dlsym(library, "profile_add_relation"));
    ASSERT_TRUE(calls.complete() && addRelation);

    FixtureFiles files(kFixtures[0]);
    QString error;
    std::unique_ptr<ProfileSession> session = ProfileSession::open(calls, files.path(), &error);
    ASSERT_TRUE(session) << error.toStdString();
    ASSERT_EQ(addRelation(session->profile(), Names{"libdefaults", "rdns", nullptr}.get(), "false"), 0);
    const SaveResult result = session->save();
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(readBytes(files.path()),
              QByteArray(files.original())
                  .replace("default_realm = EXAMPLE.TEST\n", "default_realm = EXAMPLE.TEST\n\trdns = false\n"));
    session.reset();
    ::dlclose(library);
}

} // namespace
