// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <variant>
#include <vector>

using tavro::RegistryStore;

// GoogleTest finds this through QString's own namespace, the global one. The quotes make empty
// texts and outer spaces visible in a failure message.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The part after "Vexa" names the file, Tavro32.conf, and the rest names the group in it,
// [Settings].
const QString kSettings = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");

class RegistryStoreTest : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so each starts with an empty directory, which
    // is removed with the fixture.
    QTemporaryDir m_dir;
    // Each call builds a new store on the same folder. Tests call it again after a write to show
    // that the value does not depend on the object that wrote it.
    RegistryStore user() const { return RegistryStore({userDir()}, true); }
    QString userDir() const { return m_dir.filePath(QStringLiteral("user")); }
    QString settingsFile() const { return userDir() + QStringLiteral("/Tavro32.conf"); }
    // A missing or unreadable file and an empty one both give an empty array; tests that must tell
    // them apart check for the file itself.
    QByteArray file(const QString& name) const
    {
        QFile f(m_dir.filePath(QStringLiteral("user/")) + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// Writes the settings file as a person would, without the store.
    void handWrite(const QByteArray& content, const QString& name = QStringLiteral("Tavro32.conf")) const
    {
        // Nothing has made the user folder when a test starts, and opening a file does not create
        // its parents.
        QDir().mkpath(userDir());
        QFile f(userDir() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(content), content.size());
    }
};

TEST_F(RegistryStoreTest, ValuesKeepTheirTypeAndText)
{
    RegistryStore store = user();
    // Quotes, backslashes, "=", ";" and a line break each mean something in the file's syntax, so
    // the text survives only if it is escaped on writing and unescaped on reading.
    const QString awkward = QStringLiteral("C:\\path with \"quotes\" = and ; and\nnewline");
    // The top bit is set, so a detour through a signed number would show up here.
    ASSERT_TRUE(store.setDword(kSettings, QStringLiteral("LargeIcons"), 0xdeadbeef));
    ASSERT_TRUE(store.setString(kSettings, QStringLiteral("TIMEHOST"), awkward));
    ASSERT_TRUE(store.setString(QStringLiteral("Software\\Vexa\\Tavro32\\Window size"), QStringLiteral("Rect"),
                                QStringLiteral("0010 0020 0600 0400")));

    // A fresh store object reads from the file, not from memory.
    const RegistryStore again = user();
    EXPECT_EQ(again.dwordValue(kSettings, QStringLiteral("LargeIcons")), 0xdeadbeefu);
    EXPECT_EQ(again.stringValue(kSettings, QStringLiteral("TIMEHOST")), awkward);
    // Key and value names match whatever their case, and a key may be split by slashes as well as
    // backslashes.
    EXPECT_EQ(again.stringValue(QStringLiteral("software/vexa/tavro32/window size"), QStringLiteral("rect")),
              QStringLiteral("0010 0020 0600 0400"));
    // A typed read of a value of the other type fails, as a registry read would.
    EXPECT_FALSE(again.stringValue(kSettings, QStringLiteral("LargeIcons")));
    EXPECT_FALSE(again.dwordValue(kSettings, QStringLiteral("TIMEHOST")));

    const QByteArray text = file(QStringLiteral("Tavro32.conf"));
    // This fixes the form on disk: the name in quotes and the number as eight lower-case
    // hexadecimal digits.
    EXPECT_TRUE(text.contains("[Settings]\n\"LargeIcons\"=dword:deadbeef\n")) << text.constData();
    EXPECT_TRUE(text.contains("[Window size]\n")) << text.constData();
}

TEST_F(RegistryStoreTest, KeyAtTheTopOfAFileAndKeysOutsideTheStore)
{
    RegistryStore store = user();
    // The key stops at the file's name and has no group part, so its value stands at the top of
    // Kerberos5.conf, outside any group.
    ASSERT_TRUE(store.setString(QStringLiteral("Software\\Vexa\\Kerberos5"), QStringLiteral("config"),
                                QStringLiteral("/srv/krb5.conf")));
    EXPECT_TRUE(file(QStringLiteral("Kerberos5.conf")).startsWith("; "));
    EXPECT_TRUE(file(QStringLiteral("Kerberos5.conf")).contains("\n\"config\"=\"/srv/krb5.conf\"\n"));
    EXPECT_EQ(store.fileForKey(QStringLiteral("SOFTWARE\\Vexa\\Kerberos5")),
              m_dir.filePath(QStringLiteral("user/Kerberos5.conf")));

    // Three keys that map to no file: one outside Software\Vexa, one whose ".." would lead out of
    // the folder, and one that stops before naming a file.
    EXPECT_FALSE(store.setString(QStringLiteral("Volatile Environment"), QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_FALSE(store.setString(QStringLiteral("Software\\Vexa\\..\\evil"), QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_FALSE(store.setString(QStringLiteral("Software\\Vexa"), QStringLiteral("x"), QStringLiteral("y")));
    // The refused writes must not have left a settings file behind either.
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("user"))).entryList({QStringLiteral("*.conf")}, QDir::Files) ==
                QStringList{QStringLiteral("Kerberos5.conf")});
}

TEST_F(RegistryStoreTest, DeletingAndCreatingKeys)
{
    RegistryStore store = user();
    const QString key = QStringLiteral("Software\\Vexa\\Kerberos4");
    EXPECT_FALSE(store.keyExists(key));
    // Deleting from a key that does not exist is no failure and creates nothing.
    EXPECT_TRUE(store.deleteValue(key, QStringLiteral("ticketfile")));
    EXPECT_FALSE(store.keyExists(key));
    EXPECT_TRUE(store.createKey(key));
    EXPECT_TRUE(store.keyExists(key));
    EXPECT_TRUE(store.createKey(kSettings));
    EXPECT_TRUE(store.keyExists(kSettings));
    ASSERT_TRUE(store.setString(key, QStringLiteral("ticketfile"), QStringLiteral("/tmp/t")));
    // The name is given in another case than it was stored in, and the delete must still find it.
    EXPECT_TRUE(store.deleteValue(key, QStringLiteral("TICKETFILE")));
    EXPECT_FALSE(store.stringValue(key, QStringLiteral("ticketfile")));
}

TEST_F(RegistryStoreTest, MachineStoreIsReadOnlyAndLayered)
{
    // A store made from several folders and marked read-only cannot fill itself, so each folder is
    // first filled through a writable store of its own.
    RegistryStore first({m_dir.filePath(QStringLiteral("a"))}, true);
    RegistryStore second({m_dir.filePath(QStringLiteral("b"))}, true);
    const QString key = QStringLiteral("Software\\Vexa\\TicketHelper");
    ASSERT_TRUE(second.setDword(key, QStringLiteral("LockFileLocations"), 1));
    ASSERT_TRUE(second.setDword(key, QStringLiteral("Other"), 2));
    ASSERT_TRUE(first.setDword(key, QStringLiteral("Other"), 3));

    // Folders are searched in the order given and the first that has the value wins: "Other" is 3
    // from a, not 2 from b, while "LockFileLocations" is only in b and is found there.
    RegistryStore machine({m_dir.filePath(QStringLiteral("a")), m_dir.filePath(QStringLiteral("b"))}, false);
    EXPECT_EQ(machine.dwordValue(key, QStringLiteral("LockFileLocations")), 1u);
    EXPECT_EQ(machine.dwordValue(key, QStringLiteral("Other")), 3u);
    EXPECT_FALSE(machine.setDword(key, QStringLiteral("Other"), 4));
    EXPECT_FALSE(machine.createKey(QStringLiteral("Software\\Vexa\\New")));
}

TEST_F(RegistryStoreTest, XdgDirectoriesDecideWhereTheStoresAre)
{
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("home")).toLocal8Bit());
    // The middle entry is a relative path, which the XDG rules say to ignore, so only x1 and x2
    // may appear in the result.
    qputenv("XDG_CONFIG_DIRS",
            (m_dir.filePath(QStringLiteral("x1")) + QStringLiteral(":relative:") + m_dir.filePath(QStringLiteral("x2")))
                .toLocal8Bit());
    EXPECT_EQ(RegistryStore::currentUser().directories(), QStringList{m_dir.filePath(QStringLiteral("home/Vexa"))});
    EXPECT_TRUE(RegistryStore::currentUser().isWritable());
    EXPECT_EQ(RegistryStore::localMachine().directories(),
              (QStringList{m_dir.filePath(QStringLiteral("x1/Vexa")), m_dir.filePath(QStringLiteral("x2/Vexa"))}));
    EXPECT_FALSE(RegistryStore::localMachine().isWritable());
    // With the variable unset, the standard's default of /etc/xdg applies.
    qunsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(RegistryStore::localMachine().directories(), QStringList{QStringLiteral("/etc/xdg/Vexa")});
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own store object, so the writes can be kept apart only by something
        // the objects share. All 100 values go to one group of one file, and an update based on
        // stale content would drop another thread's value.
        writers.emplace_back([this, t] {
            RegistryStore store = user();
            for (int i = 0; i < 25; ++i)
                store.setDword(kSettings, QStringLiteral("v%1_%2").arg(t).arg(i), static_cast<quint32>(i));
        });
    }
    // Readers on other threads meanwhile never see a value go away: each file they read is a whole one.
    std::atomic<int> writing{4};
    std::atomic<bool> steady{true};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        // The values found on each pass are counted, and the count may only grow, since the
        // writers add values and never remove one.
        readers.emplace_back([&] {
            int seen = 0;
            while (writing.load() > 0) {
                // A new store for each pass, so that reader objects are also created while writes
                // are under way.
                const RegistryStore store = user();
                int present = 0;
                for (int t = 0; t < 4; ++t) {
                    // An absent value is an empty optional, which is not equal to 0, so v0_0 to
                    // v3_0 count only once they are really there.
                    for (int i = 0; i < 25; ++i)
                        present += store.dwordValue(kSettings, QStringLiteral("v%1_%2").arg(t).arg(i)) == quint32(i);
                }
                steady = steady && present >= seen;
                seen = present;
            }
        });
    }
    // The counter drops only after a writer has been joined, so the readers keep going until the
    // last one has finished.
    for (std::thread& writer : writers) {
        writer.join();
        --writing;
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_TRUE(steady);
    const RegistryStore store = user();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(store.dwordValue(kSettings, QStringLiteral("v%1_%2").arg(t).arg(i)), static_cast<quint32>(i));
    }
}

TEST_F(RegistryStoreTest, DamagedLinesAreSkippedNotFatal)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("user")));
    QFile f(m_dir.filePath(QStringLiteral("user/Tavro32.conf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // "A" has digits that are not hexadecimal and "B" has no closing quote, so both read as
    // absent. "C" is hexadecimal 10, which is 16, and "D" shows that reading goes on after the
    // damage.
    f.write("garbage\n[Settings]\n\"A\"=dword:zz\n\"B\"=\"unterminated\n\"C\"=dword:00000010\n\"D\"=\"ok\"\n");
    f.close();
    const RegistryStore store = user();
    EXPECT_FALSE(store.dwordValue(kSettings, QStringLiteral("A")));
    EXPECT_FALSE(store.stringValue(kSettings, QStringLiteral("B")));
    EXPECT_EQ(store.dwordValue(kSettings, QStringLiteral("C")), 16u);
    EXPECT_EQ(store.stringValue(kSettings, QStringLiteral("D")), QStringLiteral("ok"));
}

// What a write leaves of a file a person edited: every line but the one written stays byte for byte.
struct CodecCase
{
    // Also the test's name, so letters and digits only.
    const char* name;
    QByteArray before;
    QByteArray after; // once "Other" in [Settings] is set to 7
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second testing::Test base.
class StoreCodec : public RegistryStoreTest, public testing::WithParamInterface<CodecCase>
{
};

TEST_P(StoreCodec, WriteChangesOnlyTheLineOfItsValue)
{
    const CodecCase& c = GetParam();
    handWrite(c.before);
    // Mode 0640 differs from what a new file usually gets, so a save that recreates the file
    // without copying its mode is noticed below.
    ASSERT_TRUE(QFile::setPermissions(settingsFile(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    RegistryStore store = user();
    ASSERT_TRUE(store.setDword(kSettings, QStringLiteral("Other"), 7)) << store.lastError().toStdString();
    EXPECT_EQ(file(QStringLiteral("Tavro32.conf")), c.after);
    // Qt gives each class of user one hexadecimal digit. The mask drops the separate owner digit
    // and keeps user, group and others: 6 for read and write, 4 for read, 0 for nothing.
    EXPECT_EQ(QFileInfo(settingsFile()).permissions() & 0x0777, 0x0640);
    EXPECT_EQ(user().dwordValue(kSettings, QStringLiteral("other")), 7u);
}

// A new value goes after the last line of its group but before the blank lines and comments that
// lead to the next group. It takes the line ending in use: with "CrLf" the added line ends in \r\n
// too. If the group is missing, it is added at the end after a blank line, and a last line without
// an ending is given one first. In "ExistingValue" the line is rewritten in the store's own form,
// losing its indent, while the comment above it stays.
INSTANTIATE_TEST_SUITE_P(
    RegistryStore, StoreCodec,
    testing::Values(
        CodecCase{"CommentsAndBlankLines",
                  "; head\n# hash\n\n[Settings]\n  ; indented\n\"A\"=\"1\"\n\n; about the next group\n[Window "
                  "size]\n\"Rect\"=\"1 2 3 4\"\n",
                  "; head\n# hash\n\n[Settings]\n  ; indented\n\"A\"=\"1\"\n\"Other\"=dword:00000007\n\n; about "
                  "the next group\n[Window size]\n\"Rect\"=\"1 2 3 4\"\n"},
        CodecCase{"LinesNotUnderstood", "[Settings]\ngarbage\n\"open=\"x\n[broken\n\"A\"=dword:zz\n",
                  "[Settings]\ngarbage\n\"open=\"x\n[broken\n\"A\"=dword:zz\n\"Other\"=dword:00000007\n"},
        CodecCase{"UnknownTypes", "[Settings]\n\"bin\"=hex:01,02,ff\n\"multi\"=hex(7):41,00,00,00\n",
                  "[Settings]\n\"bin\"=hex:01,02,ff\n\"multi\"=hex(7):41,00,00,00\n\"Other\"=dword:00000007\n"},
        CodecCase{"NamesWithBackslashes", "[Settings]\n\"dir\\\\\"=\"x\"\n\"a\\\\b\"=dword:00000001\n",
                  "[Settings]\n\"dir\\\\\"=\"x\"\n\"a\\\\b\"=dword:00000001\n\"Other\"=dword:00000007\n"},
        CodecCase{"CrLf", "; head\r\n[Settings]\r\n\"A\"=\"1\"\r\n\r\n[Window size]\r\n",
                  "; head\r\n[Settings]\r\n\"A\"=\"1\"\r\n\"Other\"=dword:00000007\r\n\r\n[Window size]\r\n"},
        CodecCase{"NoLineEndAtTheEnd", "[Settings]\n\"A\"=\"1\"",
                  "[Settings]\n\"A\"=\"1\"\n\"Other\"=dword:00000007\n"},
        CodecCase{"ByteOrderMark", "\xEF\xBB\xBF[Settings]\n", "\xEF\xBB\xBF[Settings]\n\"Other\"=dword:00000007\n"},
        CodecCase{"HandTyped", "[Settings]\nname=value\n\"quoted\" = \"spaced\"\nnumber = dword:10\n",
                  "[Settings]\nname=value\n\"quoted\" = \"spaced\"\nnumber = dword:10\n\"Other\"=dword:00000007\n"},
        // The value's own line changes, and only it; its name keeps the spelling it has.
        CodecCase{"ExistingValue", "[Settings]\n; c\n  other = dword:1 \n\"B\"=\"b\"\n",
                  "[Settings]\n; c\n\"other\"=dword:00000007\n\"B\"=\"b\"\n"},
        CodecCase{"ExistingValueOfAnUnknownType", "[Settings]\n\"Other\"=hex:01\r\n\"B\"=\"b\"\n",
                  "[Settings]\n\"Other\"=dword:00000007\r\n\"B\"=\"b\"\n"},
        CodecCase{"GroupAddedAtTheEnd", "; only a comment",
                  "; only a comment\n\n[Settings]\n\"Other\"=dword:00000007\n"},
        CodecCase{"ValuesAboveTheGroupsStay", "\"top\"=\"t\"\n[Window size]\n\"Rect\"=\"r\"\n",
                  "\"top\"=\"t\"\n[Window size]\n\"Rect\"=\"r\"\n\n[Settings]\n\"Other\"=dword:00000007\n"}),
    [](const testing::TestParamInfo<CodecCase>& param) { return std::string(param.param.name); });

TEST_F(RegistryStoreTest, DeletingAndCreatingKeepTheRestOfTheFile)
{
    // "A" and "a" are one name, so a single delete must remove both lines, whatever their type or
    // line ending. Taking only the first would let the later one come back as the value.
    handWrite("; c\n[Settings]\nA=1\r\n# keep\n\"B\"=\"2\"\n\"a\"=dword:00000003");
    RegistryStore store = user();
    ASSERT_TRUE(store.deleteValue(kSettings, QStringLiteral("a"))) << store.lastError().toStdString();
    EXPECT_EQ(file(QStringLiteral("Tavro32.conf")), QByteArray("; c\n[Settings]\n# keep\n\"B\"=\"2\"\n"));
    // Creating a key adds its bare group header, set off by a blank line, and no value.
    ASSERT_TRUE(store.createKey(QStringLiteral("Software\\Vexa\\Tavro32\\Window size")));
    EXPECT_EQ(file(QStringLiteral("Tavro32.conf")),
              QByteArray("; c\n[Settings]\n# keep\n\"B\"=\"2\"\n\n[Window size]\n"));
}

// What a person may type, and what it reads as.
struct ReadCase
{
    const char* name;
    QByteArray line;
    // The name to look up, which may differ in case from the one typed in the line.
    QString valueName;
    std::variant<std::monostate, QString, quint32> expected; // monostate: reads as absent
};

class StoreReading : public RegistryStoreTest, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(StoreReading, HandTypedLines)
{
    const ReadCase& c = GetParam();
    // The tested line ends in \r\n and the one after it in \n, so the mixture must not leave a
    // stray \r in a value.
    handWrite("[Settings]\r\n" + c.line + "\r\n\"After\"=\"a\"\n");
    const RegistryStore store = user();
    // get_if gives null for the alternatives not held. Both typed reads are then checked: a text
    // must not also read as a number, and an absent value must read as neither.
    const auto* text = std::get_if<QString>(&c.expected);
    const auto* number = std::get_if<quint32>(&c.expected);
    EXPECT_EQ(store.stringValue(kSettings, c.valueName), text ? std::optional(*text) : std::nullopt);
    EXPECT_EQ(store.dwordValue(kSettings, c.valueName), number ? std::optional(*number) : std::nullopt);
    // Whatever the line is, the next one is read.
    EXPECT_EQ(store.stringValue(kSettings, QStringLiteral("After")), QStringLiteral("a"));
}

// A type prefix counts in any case: "DWORD:1e" is 30. A backslash that starts no known escape
// stays, so "C:\temp" keeps both characters. Nine digits do not fit a dword, and the value is
// absent rather than cut short. "EmptyText" expects an empty text that is present, which is not
// the same as monostate.
INSTANTIATE_TEST_SUITE_P(
    RegistryStore, StoreReading,
    testing::Values(
        ReadCase{"Unquoted", "name=value", QStringLiteral("name"), QStringLiteral("value")},
        ReadCase{"SpacesAroundTheEquals", "\"name\" = \"value\"", QStringLiteral("NAME"), QStringLiteral("value")},
        ReadCase{"UnquotedWithSpaces", "  long name  =  two words  ", QStringLiteral("long name"),
                 QStringLiteral("two words")},
        ReadCase{"UnquotedWithAColon", "ccname=FILE:/tmp/cc", QStringLiteral("ccname"), QStringLiteral("FILE:/tmp/cc")},
        ReadCase{"UnquotedDword", "Lifetime = DWORD:1e", QStringLiteral("lifetime"), 30u},
        ReadCase{"EmptyText", "\"name\"=\"\"", QStringLiteral("name"), QString()},
        ReadCase{"NothingAfterTheEquals", "name=", QStringLiteral("name"), QString()},
        ReadCase{"NameEndingInABackslash", "\"dir\\\\\"=\"x\"", QStringLiteral("dir\\"), QStringLiteral("x")},
        ReadCase{"HandTypedBackslash", "\"path\"=\"C:\\temp\"", QStringLiteral("path"), QStringLiteral("C:\\temp")},
        ReadCase{"EqualsInTheName", "\"a=b\"=\"c=d\"", QStringLiteral("a=b"), QStringLiteral("c=d")},
        ReadCase{"UnknownType", "\"bin\"=hex:01,02", QStringLiteral("bin"), std::monostate()},
        ReadCase{"BadDword", "\"n\"=dword:zz", QStringLiteral("n"), std::monostate()},
        ReadCase{"DwordTooLong", "\"n\"=dword:123456789", QStringLiteral("n"), std::monostate()},
        ReadCase{"Unterminated", "\"n\"=\"open", QStringLiteral("n"), std::monostate()},
        ReadCase{"TextAfterTheQuote", "\"n\"=\"a\" b", QStringLiteral("n"), std::monostate()}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

TEST_F(RegistryStoreTest, AwkwardNamesAndValuesRoundTrip)
{
    // Each text serves as a value name and as the start of its value, so both sides of the "=" are
    // tested. "dword:00000001" must come back as text, which the quotes around it decide.
    const QStringList awkward = {
        QStringLiteral("back\\slash"),
        QStringLiteral("ends in \\"),
        QStringLiteral("\\"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("a=b"),
        QStringLiteral("line\nbreak\n"),
        QStringLiteral("cr\r\nlf"),
        QStringLiteral(" spaced "),
        QStringLiteral("; not a comment"),
        QStringLiteral("[not a group]"),
        QStringLiteral("\\n is no break"),
        QStringLiteral("dword:00000001"),
    };
    RegistryStore store = user();
    for (const QString& text : awkward)
        ASSERT_TRUE(store.setString(kSettings, text, text + QStringLiteral(" value")));
    // All are written before the first is read back, so a name that damages a neighbour's line is
    // caught as well.
    for (const QString& text : awkward)
        EXPECT_EQ(user().stringValue(kSettings, text), text + QStringLiteral(" value")) << text.toStdString();
    // One line per value: a line break inside a text never splits it.
    EXPECT_EQ(file(QStringLiteral("Tavro32.conf")).count('\n'), 3 + awkward.size());
}

/// Runs `write` in a child process, after `prepare` ran there (a process with other rights or limits than the
/// test's); returns whether it worked and what the store said.
std::pair<bool, QString> inChild(const std::function<void()>& prepare, const std::function<bool(QString*)>& write)
{
    // Index 0 is the reading end, kept by the parent, and index 1 the writing end, kept by the
    // child.
    int channel[2];
    if (::pipe(channel) != 0)
        return {false, QStringLiteral("no pipe")};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // This runs after the fork, so dropped rights and lowered limits end with the child and
        // the test process keeps its own.
        prepare();
        QString error;
        const bool ok = write(&error);
        // The answer is one character, 1 or 0, followed by the store's message in UTF-8. That
        // leading character means a child that did its work never sends an empty answer.
        const QByteArray answer = (ok ? "1" : "0") + error.toUtf8();
        if (::write(channel[1], answer.constData(), answer.size()) < 0)
            ::_exit(2);
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray answer;
    char buffer[4096];
    // Reading stops at end of file, which comes only once no process holds the writing end; that
    // is why the parent closed its copy first. A read interrupted by a signal is tried again.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            answer.append(buffer, got);
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Empty means that the child ended before it could write, for instance when its preparation
    // left with status 3.
    if (answer.isEmpty())
        return {false, QStringLiteral("the child process gave no answer")};
    return {answer.startsWith('1'), QString::fromUtf8(answer.mid(1))};
}

// Used as both the user and the group number.
constexpr uid_t kNobody = 65534;

/// Permissions do not stop root: the write then runs as an ordinary user.
void asOrdinaryUser()
{
    if (::geteuid() != 0)
        return;
    // The order matters: once the user is changed, the process no longer has the right to change
    // its groups. If a step fails the child stops, because a write done as root would make the
    // test meaningless.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(3);
}

/// Lets the process open one more file: the write's lock, but not the settings file.
void oneMoreOpenFile()
{
    // open returns the lowest free descriptor, so opening and closing a file tells which number
    // the next one will get.
    const int next = ::open("/dev/null", O_RDONLY);
    ::close(next);
    // The limit is one above the highest number allowed. If next is 5, the limit is 6: descriptor
    // 5 can still be opened and the one after fails. Descriptors already open keep working, so the
    // answer still gets through the pipe.
    const rlimit limit{rlim_t(next + 1), rlim_t(next + 1)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        ::_exit(3);
}

// For cases where the obstacle lies in the files and the child needs no other rights or limits.
void nothing() {}

struct WriteFailure
{
    const char* name;
    void (*prepare)(const QString& directory, const QString& file); // makes the write fail
    void (*inChild)();                                              // how the writing process differs
    // The whole expected message, compared exactly, so a change of wording in the store has to be
    // made here too.
    const char* error;                                              // %1: the settings file, %2: its folder
};

class FailedWrites : public RegistryStoreTest, public testing::WithParamInterface<WriteFailure>
{
};

TEST_P(FailedWrites, SayWhyAndChangeNothing)
{
    const WriteFailure& c = GetParam();
    // An ordinary user must reach the files below the test's directory.
    ASSERT_TRUE(QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                        QFileDevice::ExeOther));
    handWrite("; keep me\n[Settings]\n\"A\"=\"1\"\n");
    // Only the folder is wanted from handWrite: the file goes again so that prepare can put
    // something of its own in that place.
    ASSERT_EQ(::unlink(QFile::encodeName(settingsFile()).constData()), 0);
    c.prepare(userDir(), settingsFile());
    // Zeroed because lstat fails when the folder itself has been replaced by a file. Both
    // structures then stay zero, the comparisons below hold, and the zero mode does not count as a
    // regular file.
    struct stat before = {};
    ::lstat(QFile::encodeName(settingsFile()).constData(), &before);
    // A pipe is not opened here: that would wait for a writer.
    const auto content = [&] { return S_ISREG(before.st_mode) ? file(QStringLiteral("Tavro32.conf")) : QByteArray(); };
    const QByteArray kept = content();

    // The store is built in the child too, so its reading, locking and writing all happen under
    // the changed rights or limits.
    const auto [ok, error] = inChild(c.inChild, [this](QString* error) {
        RegistryStore store = user();
        // The message is copied out right after the write, since the store exists only inside this
        // lambda.
        const bool ok = store.setDword(kSettings, QStringLiteral("B"), 2);
        *error = store.lastError();
        return ok;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, QString::fromUtf8(c.error)
                         .replace(QLatin1String("%1"), settingsFile())
                         .replace(QLatin1String("%2"), userDir()));

    struct stat after = {};
    ::lstat(QFile::encodeName(settingsFile()).constData(), &after);
    // The same inode shows that the file was not replaced, even by one with equal content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(content(), kept);
    // No temporary file is left behind.
    const QStringList left = QDir(userDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The lock file may stay after a write; its name starts with a dot, hence QDir::Hidden in the
    // listing above.
    for (const QString& entry : left)
        EXPECT_TRUE(entry == QLatin1String("Tavro32.conf") || entry == QLatin1String(".Tavro32.conf.lock"))
            << entry.toStdString();
}

// The lambdas capture nothing, as the fields are plain function pointers; paths reach them as
// arguments. They run in the test process before the fork, so they act with the test's own rights.
INSTANTIATE_TEST_SUITE_P(
    RegistryStore, FailedWrites,
    testing::Values(
        WriteFailure{"FolderInItsPlace", [](const QString&, const QString& file) { QDir().mkdir(file); }, nothing,
                     "Cannot read %1: it is not a regular file. Nothing was saved; the file is left as it is."},
        WriteFailure{"PipeInItsPlace",
                     [](const QString&, const QString& file) { ::mkfifo(QFile::encodeName(file).constData(), 0600); },
                     nothing,
                     "Cannot read %1: it is not a regular file. Nothing was saved; the file is left as it is."},
        // The folder is the writer's, so a writer that took the file for missing could replace it.
        WriteFailure{"UnreadableToTheWriter",
                     [](const QString& directory, const QString& file) {
                         QFile f(file);
                         if (f.open(QIODevice::WriteOnly))
                             f.write("; keep me\n[Settings]\n\"A\"=\"1\"\n");
                         f.close();
                         // With no permission bits left, even the owner is refused. This comes
                         // after the content is written and the file closed.
                         QFile::setPermissions(file, {});
                         // When the test runs as root, the folder is handed to the user that the
                         // child will become. It then fails on the file alone and not on the
                         // folder.
                         if (::geteuid() == 0 && ::chown(QFile::encodeName(directory).constData(), kNobody, kNobody))
                             ADD_FAILURE() << "chown";
                     },
                     asOrdinaryUser,
                     "Cannot read %1: Permission denied. Nothing was saved; the file is left as it is."},
        WriteFailure{"TooManyOpenFiles",
                     [](const QString&, const QString& file) {
                         // No close is needed: the object writes out its content and closes as the
                         // lambda ends, before the child is forked.
                         QFile f(file);
                         if (f.open(QIODevice::WriteOnly))
                             f.write("; keep me\n");
                     },
                     oneMoreOpenFile,
                     "Cannot read %1: Too many open files. Nothing was saved; the file is left as it is."},
        WriteFailure{"ReadOnlyFolder",
                     [](const QString& directory, const QString& file) {
                         QFile f(file);
                         if (f.open(QIODevice::WriteOnly))
                             f.write("; keep me\n");
                         f.close();
                         // Others may still list and enter the folder, so the writer can read the
                         // file. Nobody has write permission, so nothing new can be made beside
                         // it.
                         QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                              QFileDevice::ReadOther | QFileDevice::ExeOther);
                     },
                     asOrdinaryUser, "Cannot save %1: Permission denied."},
        WriteFailure{"FileInPlaceOfTheFolder",
                     [](const QString& directory, const QString&) {
                         // The folder goes with its contents, and a plain file takes its name, so
                         // the store can neither use nor create the folder.
                         QDir(directory).removeRecursively();
                         QFile f(directory);
                         if (f.open(QIODevice::WriteOnly))
                             f.write("not a folder");
                     },
                     nothing, "Cannot create the folder %2: Not a directory."}),
    [](const testing::TestParamInfo<WriteFailure>& param) { return std::string(param.param.name); });

TEST_F(RegistryStoreTest, SymbolicLinksAreWrittenThrough)
{
    // Tavro32.conf -> ../real/link -> settings.conf, both links relative.
    const QString real = m_dir.filePath(QStringLiteral("real"));
    QDir().mkpath(real);
    QDir().mkpath(userDir());
    QFile target(real + QStringLiteral("/settings.conf"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("; mine\n[Settings]\n\"A\"=\"1\"\n");
    target.close();
    ASSERT_TRUE(target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // A relative link is resolved from the folder that holds the link, not from the current
    // directory: "settings.conf" here is the one in real, and "../real/link" below starts from
    // user.
    ASSERT_EQ(::symlink("settings.conf", QFile::encodeName(real + QStringLiteral("/link")).constData()), 0);
    ASSERT_EQ(::symlink("../real/link", QFile::encodeName(settingsFile()).constData()), 0);
    // A link to a file not made yet: the write makes it there.
    ASSERT_EQ(
        ::symlink("../real/new.conf", QFile::encodeName(userDir() + QStringLiteral("/Kerberos5.conf")).constData()), 0);

    RegistryStore store = user();
    ASSERT_TRUE(store.setDword(kSettings, QStringLiteral("B"), 2)) << store.lastError().toStdString();
    ASSERT_TRUE(
        store.setString(QStringLiteral("Software\\Vexa\\Kerberos5"), QStringLiteral("config"), QStringLiteral("/k")))
        << store.lastError().toStdString();

    // Saving by renaming onto the link's own path would turn the link into a plain file, so each
    // link in the chain is checked.
    EXPECT_TRUE(QFileInfo(settingsFile()).isSymLink());
    EXPECT_TRUE(QFileInfo(real + QStringLiteral("/link")).isSymLink());
    EXPECT_TRUE(QFileInfo(userDir() + QStringLiteral("/Kerberos5.conf")).isSymLink());
    QFile written(real + QStringLiteral("/settings.conf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("; mine\n[Settings]\n\"A\"=\"1\"\n\"B\"=dword:00000002\n"));
    // The mode must come from the file at the end of the chain and not from a link.
    EXPECT_EQ(written.permissions() & 0x0777, 0x0640);
    EXPECT_EQ(user().stringValue(QStringLiteral("Software\\Vexa\\Kerberos5"), QStringLiteral("config")),
              QStringLiteral("/k"));
    EXPECT_TRUE(QFile::exists(real + QStringLiteral("/new.conf")));
}

TEST_F(RegistryStoreTest, ReadsTakeNoLockAndAHeldLockEndsAWriteAfterAWhile)
{
    // The file is written by hand because a write through the store would make the lock file whose
    // absence is checked below.
    handWrite("[Settings]\n\"A\"=dword:00000001\n");
    const QString lockFile = userDir() + QStringLiteral("/.Tavro32.conf.lock");
    EXPECT_EQ(user().dwordValue(kSettings, QStringLiteral("A")), 1u);
    EXPECT_TRUE(user().keyExists(kSettings));
    EXPECT_FALSE(QFile::exists(lockFile)) << "a read made a lock file";

    // Another process holds the lock until its standard input closes.
    QProcess holder;
    // flock takes the lock and then runs the command. "echo" tells the test that the lock is held,
    // and "cat" keeps it held until its input ends.
    holder.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), lockFile, QStringLiteral("-c"),
                                           QStringLiteral("echo locked; exec cat")});
    ASSERT_TRUE(holder.waitForStarted());
    // The loop also ends if the process stops, for example when flock fails, and the check after
    // it then reports the missing line instead of waiting for ever.
    while (!holder.canReadLine() && holder.state() == QProcess::Running)
        holder.waitForReadyRead(-1);
    ASSERT_EQ(holder.readLine(), QByteArray("locked\n"));

    const QByteArray before = file(QStringLiteral("Tavro32.conf"));
    // A reader is not held up by the lock and sees the last complete content.
    EXPECT_EQ(user().dwordValue(kSettings, QStringLiteral("A")), 1u);
    RegistryStore store = user();
    EXPECT_FALSE(store.setDword(kSettings, QStringLiteral("A"), 2));
    EXPECT_EQ(store.lastError(), settingsFile() + QStringLiteral(" is locked by another process."));
    EXPECT_EQ(file(QStringLiteral("Tavro32.conf")), before);
    EXPECT_EQ(user().dwordValue(kSettings, QStringLiteral("A")), 1u);

    // End of input lets cat finish, which releases the lock. Waiting for the process to finish
    // makes sure of that before the next write.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(-1));
    // The same store object is used again: a failed write must not spoil it, and a successful one
    // must clear the earlier message.
    EXPECT_TRUE(store.setDword(kSettings, QStringLiteral("A"), 2)) << store.lastError().toStdString();
    EXPECT_TRUE(store.lastError().isEmpty());
    EXPECT_EQ(user().dwordValue(kSettings, QStringLiteral("A")), 2u);
}

TEST_F(RegistryStoreTest, AHugeFileIsReadOnceNotOnEveryLookup)
{
    // About 24 MB: the size of settings file that once made every lookup read and parse it again.
    constexpr int kValues = 800000;
    QByteArray content = "[Settings]\n";
    // The longest line, such as "v799999"=dword:000c34ff with its line end, takes 25 bytes, so 30
    // for each spares the array from growing as it fills.
    content.reserve(kValues * 30);
    for (int i = 0; i < kValues; ++i)
        content +=
            "\"v" + QByteArray::number(i) + "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + '\n';
    handWrite(content);

    // The counter is static and has already counted the reads of earlier tests, so only
    // differences from here mean anything.
    const quint64 before = RegistryStore::readCount();
    // The step is 8000, which gives 100 lookups spread over the file. Each is made by a new store,
    // so the parsed content has to outlive the object that read it.
    for (int i = 0; i < kValues; i += kValues / 100)
        ASSERT_EQ(user().dwordValue(kSettings, QStringLiteral("V%1").arg(i)), quint32(i));
    // A name that is not there must be answered from memory too, without another look at the file.
    EXPECT_FALSE(user().dwordValue(kSettings, QStringLiteral("absent")));
    EXPECT_EQ(RegistryStore::readCount() - before, 1u);

    // A write starts from what is in memory, and what it wrote is what the next lookups see.
    RegistryStore store = user();
    ASSERT_TRUE(store.setDword(kSettings, QStringLiteral("v7"), 77));
    EXPECT_EQ(user().dwordValue(kSettings, QStringLiteral("v7")), 77u);
    EXPECT_EQ(user().dwordValue(kSettings, QStringLiteral("v8")), 8u);
    // The count stays at one after the write, so neither the write nor the lookups after it read
    // the file again.
    EXPECT_EQ(RegistryStore::readCount() - before, 1u);
}

struct OutsideChange
{
    const char* name;
    void (*change)(const QString& file); // makes "A" read "2"
};

class ChangedFiles : public RegistryStoreTest, public testing::WithParamInterface<OutsideChange>
{
};

TEST_P(ChangedFiles, AreReadAgain)
{
    handWrite("[Settings]\n\"A\"=\"1\"\n");
    const quint64 before = RegistryStore::readCount();
    EXPECT_EQ(user().stringValue(kSettings, QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(user().stringValue(kSettings, QStringLiteral("A")), QStringLiteral("1"));
    // Two lookups and one read show that the content was kept; without that, the second count
    // below would prove nothing.
    EXPECT_EQ(RegistryStore::readCount() - before, 1u);
    GetParam().change(settingsFile());
    EXPECT_EQ(user().stringValue(kSettings, QStringLiteral("A")), QStringLiteral("2"));
    // Exactly one more read: the change was noticed, and it caused a single new read.
    EXPECT_EQ(RegistryStore::readCount() - before, 2u);
}

// The change functions are plain function pointers without a fixture, so they cannot use
// handWrite. Truncating keeps the same inode.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

void setModified(const QString& path, const timespec& modified)
{
    // The first entry is the access time and the second the modification time, both to the
    // nanosecond.
    const timespec times[2] = {modified, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

struct stat statusOf(const QString& path)
{
    // Stays zero if the file cannot be examined.
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

// Each case changes as little as it can of what could give the change away. "Grown" adds one space
// after the value, which takes the file from 19 to 20 bytes.
INSTANTIATE_TEST_SUITE_P(
    RegistryStore, ChangedFiles,
    testing::Values(OutsideChange{"Grown", [](const QString& file) { writeFile(file, "[Settings]\n\"A\"=\"2\" \n"); }},
                    // An editor that writes in place, later: the same size, another time.
                    OutsideChange{"SameSizeLater",
                                  [](const QString& file) {
                                      // Taken before the write, which would itself change the
                                      // time.
                                      timespec modified = statusOf(file).st_mtim;
                                      writeFile(file, "[Settings]\n\"A\"=\"2\"\n");
                                      // A whole second is added, so the times differ even on a
                                      // file system that stores them coarsely.
                                      modified.tv_sec += 1;
                                      setModified(file, modified);
                                  }},
                    // An editor that saves by renaming, within the same tick: only the inode differs.
                    OutsideChange{"ReplacedAtTheSameTime",
                                  [](const QString& file) {
                                      const timespec modified = statusOf(file).st_mtim;
                                      // The old file still exists while the new one is written, so
                                      // the two cannot share an inode number.
                                      writeFile(file + QStringLiteral(".new"), "[Settings]\n\"A\"=\"2\"\n");
                                      // The time is set before the rename, which leaves a file's
                                      // modification time alone, so no moment exists when the new
                                      // file is in place with another time.
                                      setModified(file + QStringLiteral(".new"), modified);
                                      ASSERT_EQ(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(),
                                                         QFile::encodeName(file).constData()),
                                                0);
                                  }}),
    [](const testing::TestParamInfo<OutsideChange>& param) { return std::string(param.param.name); });

// Globals, because Qt takes a plain function as message handler and passes it no data of the
// caller's.
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

// Warnings are collected and not printed; messages of other types go on to the earlier handler.
void recordWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
    else
        g_previousHandler(type, context, message);
}

TEST_F(RegistryStoreTest, LinesNotUnderstoodAreReportedOnce)
{
    g_warnings.clear();
    g_previousHandler = qInstallMessageHandler(recordWarning);
    handWrite("[Settings]\ngarbage\n\"A\"=\"1\"\n");
    EXPECT_EQ(user().stringValue(kSettings, QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(user().stringValue(kSettings, QStringLiteral("A")), QStringLiteral("1"));
    // The list must hold exactly one message after two lookups. It gives the line's number,
    // counted from 1, and its text.
    EXPECT_EQ(g_warnings, QStringList{settingsFile() +
                                      QStringLiteral(", line 2, is not understood and is kept as it is: garbage")});

    // Once reported, the same line stays quiet, also after a write elsewhere in the file.
    RegistryStore store = user();
    ASSERT_TRUE(store.setString(kSettings, QStringLiteral("B"), QStringLiteral("2")));
    // The extra line end changes the file's size, so the next lookup has to parse it again and
    // meets "garbage" a second time.
    handWrite(file(QStringLiteral("Tavro32.conf")) + "\n");
    EXPECT_EQ(user().stringValue(kSettings, QStringLiteral("B")), QStringLiteral("2"));
    EXPECT_EQ(g_warnings.size(), 1);

    // A new line not understood is reported.
    handWrite(file(QStringLiteral("Tavro32.conf")) + "more garbage\n");
    EXPECT_EQ(user().stringValue(kSettings, QStringLiteral("B")), QStringLiteral("2"));
    // Only the last message is looked at, and it must be about the new line.
    EXPECT_TRUE(g_warnings.size() > 1 && g_warnings.last().endsWith(QStringLiteral("more garbage")))
        << g_warnings.join(QLatin1Char('\n')).toStdString();
    // The handler applies to the whole process, so later tests would otherwise have their warnings
    // swallowed here.
    qInstallMessageHandler(g_previousHandler);
}

} // namespace
