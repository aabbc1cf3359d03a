// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/MessageBox.h"
#include "settings/Directory.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tavro;

namespace {

// RegistryStore and WriteRegistryString take the full key, while Settings calls name only a last
// part such as "Settings". The reset test writes AfsStatus in the short form and looks for it
// under this key.
const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");

// gtest builds a new fixture for each test, so each has its own temporary folder. store() makes a
// new object per call, and two of them share only that folder's path.
class SettingsTest : public testing::Test
{
protected:
    QTemporaryDir m_dir;
    RegistryStore store() const { return RegistryStore({m_dir.path()}, true); }
};

TEST_F(SettingsTest, FreshUserReadsTheDefaults)
{
    const Settings settings(store());
    EXPECT_EQ(settings.dword(QStringLiteral("LargeIcons")), 1u);
    EXPECT_EQ(settings.dword(QStringLiteral("LowTicketAlarm")), 1u);
    EXPECT_EQ(settings.dword(QStringLiteral("AutoRenewTickets")), 1u);
    EXPECT_EQ(settings.dword(QStringLiteral("DebugWindow")), 0u);
    EXPECT_EQ(settings.dword(QStringLiteral("DestroyTicketsOnExit")), 0u);
    EXPECT_EQ(settings.dword(QStringLiteral("CreateMissingConfig")), 0u);
    // Nothing was ever written, so this must be null, not merely empty. The comparison with
    // QString() below cannot tell those apart, because Qt's == treats null and empty strings as
    // equal.
    EXPECT_TRUE(settings.string(QStringLiteral("TIMEHOST")).isNull());
    EXPECT_EQ(settings.logonSessionCache(), QString());
}

TEST_F(SettingsTest, WriteRegistryStringCutsAndDeletes)
{
    const QString key = QStringLiteral("Software\\Vexa\\Kerberos4");
    // Of 300 characters 260 are kept, and the call still returns 0: a cut value counts as stored.
    EXPECT_EQ(WriteRegistryString(QStringLiteral("ticketfile"), QString(300, QLatin1Char('x')), key, store()), 0);
    EXPECT_EQ(store().stringValue(key, QStringLiteral("ticketfile")), QString(260, QLatin1Char('x')));

    // A null string deletes the value but leaves its key behind.
    EXPECT_EQ(WriteRegistryString(QStringLiteral("ticketfile"), QString(), key, store()), 0);
    EXPECT_FALSE(store().stringValue(key, QStringLiteral("ticketfile")));
    EXPECT_TRUE(store().keyExists(key));

    // Deleting what is not there is fine; a store that cannot be written reports failure.
    EXPECT_EQ(WriteRegistryString(QStringLiteral("TIMEHOST"), QString(), kSettingsKey, store()), 0);
    const RegistryStore readOnly({m_dir.path()}, false);
    EXPECT_EQ(WriteRegistryString(QStringLiteral("TIMEHOST"), QStringLiteral("t"), QStringLiteral("Software\\Vexa\\X"),
                                  readOnly),
              1);
}

// The callback takes no arguments, so it can only report its calls through a global.
int g_libraryResets = 0;
int resetLibrary()
{
    ++g_libraryResets;
    return 0;
}

TEST_F(SettingsTest, ResetKeepsDestroyOnExitAndTheWindowPlacement)
{
    // The value 7 is no default, so after the reset a 0 or 1 must be a default and a 7 must have
    // survived.
    Settings settings(store());
    for (const char* name : {"AutoRenewTickets", "CreateMissingConfig", "DebugWindow", "LargeIcons", "LowTicketAlarm",
                             "DestroyTicketsOnExit"})
        settings.setDword(QLatin1String(name), 7);
    settings.setString(QStringLiteral("TIMEHOST"), QStringLiteral("time.example"));
    settings.setDword(QStringLiteral("Settings"), QStringLiteral("AfsStatus"), 1);
    settings.setString(QStringLiteral("Window size"), QStringLiteral("Rect"), QStringLiteral("0001 0002 0003 0004"));

    g_libraryResets = 0;
    ResetProgramSettings(resetLibrary, store());
    EXPECT_EQ(g_libraryResets, 1);
    // The Settings object from before the reset is used again, so it may not hold on to the 7 it
    // wrote.
    EXPECT_EQ(settings.dword(QStringLiteral("LargeIcons")), 1u);
    EXPECT_EQ(settings.dword(QStringLiteral("DebugWindow")), 0u);
    EXPECT_EQ(settings.dword(QStringLiteral("CreateMissingConfig")), 0u);
    EXPECT_TRUE(settings.string(QStringLiteral("TIMEHOST")).isNull());
    // Asked of the store directly, where no default can hide whether the value is gone.
    EXPECT_FALSE(store().dwordValue(kSettingsKey, QStringLiteral("AfsStatus")));
    EXPECT_EQ(settings.dword(QStringLiteral("DestroyTicketsOnExit")), 7u);
    EXPECT_EQ(settings.string(QStringLiteral("Window size"), QStringLiteral("Rect")),
              QStringLiteral("0001 0002 0003 0004"));
}

TEST_F(SettingsTest, ResetWithoutAKeyTouchesNothing)
{
    // Without a key the reset must not create a settings file, and a null callback is accepted.
    ResetProgramSettings(nullptr, store());
    EXPECT_TRUE(
        QDir(m_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).filter(QStringLiteral(".conf")).isEmpty());
}

TEST(IsTrueWord, TrueWordsOnly)
{
    // Case does not matter, but the whole word must match: "yes " with its trailing space is
    // false, and so is "2".
    for (const char* word : {"y", "YES", "True", "t", "1", "On"})
        EXPECT_EQ(IsTrueWord(QLatin1String(word)), 1) << word;
    for (const char* word : {"no", "2", "", "off", "nil", "yes "})
        EXPECT_EQ(IsTrueWord(QLatin1String(word)), 0) << word;
}

TEST(ShowErrorBox, JoinsMessageAndDetail)
{
    RecordingMessageBoxes boxes;
    ShowErrorBox(QStringLiteral("OnApply::Can't open Configuration File"), QStringLiteral("/etc/KRB.CON"),
                 QStringLiteral("Error"));
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().text, QStringLiteral("OnApply::Can't open Configuration File: /etc/KRB.CON"));
    EXPECT_EQ(boxes.shown().first().caption, QStringLiteral("Error"));
}

TEST(DirectoryTest, ChangesAndRestoresTheWorkingDirectory)
{
    QTemporaryDir dir;
    // The temporary QFile creates an empty file and closes it at once, which gives the *.conf
    // pattern below something to match.
    QFile(dir.filePath(QStringLiteral("krb5.conf"))).open(QIODevice::WriteOnly);
    const QString before = QDir::currentPath();
    {
        // The inner block ends the object's life, and its destructor must bring the old working
        // directory back.
        Directory directory(dir.path());
        EXPECT_EQ(directory.Exists(), 1);
        EXPECT_EQ(directory.ChangeTo(), 1);
        // The current path comes back with symbolic links resolved, so the expected path is made
        // canonical too.
        EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).canonicalPath());
    }
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(Directory(dir.filePath(QStringLiteral("*.conf"))).Exists(), 1);
    EXPECT_EQ(Directory(dir.filePath(QStringLiteral("missing"))).Exists(), 0);
    EXPECT_EQ(Directory(dir.filePath(QStringLiteral("missing"))).ChangeTo(), 0);
}

} // namespace
