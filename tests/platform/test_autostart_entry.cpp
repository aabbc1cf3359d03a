// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop's autostart entry of the program: where it lives, how its state is read, that it is written
// whole and removed, that a desktop launcher starts the program from it whatever the program's path holds, and
// that a failure comes back with its reason and leaves the earlier entry as it was.
#include "platform/AutostartEntry.h"
#include "tests/kdc/ScopedEnv.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/PrintQString.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using tavro::AutostartEntry;
using namespace tavro::test;

namespace {

class AutostartEntryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The plain user of the failure cases reaches the folder.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    /// The value of `key` in the entry's main group; null when it has none.
    static QString value(const QString& file, const QString& key)
    {
        const QStringList lines = QString::fromUtf8(readBytes(file)).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.startsWith(key + QLatin1Char('=')))
                return line.mid(key.size() + 1);
        }
        return QString();
    }

    QTemporaryDir m_dir;
};

TEST_F(AutostartEntryTest, LivesInTheUsersAutostartFolder)
{
    const QString home = QDir::homePath();
    const struct
    {
        const char* configHome;
        QString expected;
    } cases[] = {
        {"/somewhere/config", QStringLiteral("/somewhere/config/autostart/org.tavro.Tavro.desktop")},
        {nullptr, home + QStringLiteral("/.config/autostart/org.tavro.Tavro.desktop")},
        {"", home + QStringLiteral("/.config/autostart/org.tavro.Tavro.desktop")},
        // A relative folder is no configuration home.
        {"relative/config", home + QStringLiteral("/.config/autostart/org.tavro.Tavro.desktop")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configHome ? c.configHome : "(unset)");
        ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome ? QString::fromUtf8(c.configHome) : QString());
        EXPECT_EQ(AutostartEntry::defaultPath(), c.expected);
        EXPECT_EQ(AutostartEntry().path(), c.expected);
    }
}

TEST_F(AutostartEntryTest, IsOnWhileItIsThereAndNotSwitchedOff)
{
    const struct
    {
        const char* name;
        const char* content;
        bool enabled;
    } cases[] = {
        {"missing", nullptr, false},
        {"plain", "[Desktop Entry]\nType=Application\nName=Tavro\nExec=tavro -autoinit\n", true},
        {"hidden", "[Desktop Entry]\nType=Application\nExec=tavro\nHidden=true\n", false},
        {"hidden with blanks", "[Desktop Entry]\nHidden = true \nExec=tavro\n", false},
        {"not hidden", "[Desktop Entry]\nExec=tavro\nHidden=false\n", true},
        {"switched off for GNOME", "[Desktop Entry]\nExec=tavro\nX-GNOME-Autostart-enabled=false\n", false},
        {"hidden only in an action", "[Desktop Entry]\nExec=tavro\n\n[Desktop Action x]\nHidden=true\n", true},
        {"commented out", "[Desktop Entry]\n# Hidden=true\nExec=tavro\n", true},
        {"empty file", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromUtf8(c.name) + QStringLiteral(".desktop"));
        if (c.content)
            writeBytes(file, c.content);
        EXPECT_EQ(AutostartEntry(file).enabled(), c.enabled);
    }
}

TEST_F(AutostartEntryTest, IsWrittenWholeIntoAFolderItMakesAndRemoved)
{
    const QString file = path(QStringLiteral("config/autostart/org.tavro.Tavro.desktop"));
    const AutostartEntry entry(file);
    QString why;
    ASSERT_TRUE(entry.enable(QStringLiteral("/usr/bin/tavro"), &why)) << why.toStdString();
    EXPECT_EQ(readBytes(file), "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Tavro\n"
                               "Exec=/usr/bin/tavro -autoinit\n"
                               "Icon=org.tavro.Tavro\n"
                               "X-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(entry.enabled());
    // Nothing is left beside it from the way it was written.
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("org.tavro.Tavro.desktop")});

    // One the user switched off is replaced by one that is on.
    writeBytes(file, "[Desktop Entry]\nType=Application\nExec=/opt/own/tavro\nHidden=true\n");
    ASSERT_FALSE(entry.enabled());
    ASSERT_TRUE(entry.enable(QStringLiteral("/usr/bin/tavro"), &why)) << why.toStdString();
    EXPECT_TRUE(entry.enabled());
    EXPECT_EQ(value(file, QStringLiteral("Exec")), QStringLiteral("/usr/bin/tavro -autoinit"));

    ASSERT_TRUE(entry.disable(&why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(entry.enabled());
    // Removing what is not there is no failure.
    EXPECT_TRUE(entry.disable(&why)) << why.toStdString();

    // An entry that links to the user's own file elsewhere: the file is written, the link stays.
    const QString own = path(QStringLiteral("dotfiles/org.tavro.Tavro.desktop"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(own).path()));
    writeBytes(own, "[Desktop Entry]\nType=Application\nExec=/opt/own/tavro\nHidden=true\n");
    ASSERT_TRUE(QFile::link(own, file));
    ASSERT_TRUE(entry.enable(QStringLiteral("/usr/bin/tavro"), &why)) << why.toStdString();
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(value(own, QStringLiteral("Exec")), QStringLiteral("/usr/bin/tavro -autoinit"));
}

TEST_F(AutostartEntryTest, TheExecLineQuotesWhatThePathHolds)
{
    const struct
    {
        QString program;
        QString exec;
    } cases[] = {
        {QStringLiteral("/usr/bin/tavro"), QStringLiteral("/usr/bin/tavro")},
        {QStringLiteral("/opt/My Programs/tavro"), QStringLiteral("\"/opt/My Programs/tavro\"")},
        {QStringLiteral("/opt/it's/tavro"), QStringLiteral("\"/opt/it's/tavro\"")},
        {QStringLiteral("/opt/a\"b/$HOME/`x`/c\\d/tavro"),
         QStringLiteral("\"/opt/a\\\"b/\\$HOME/\\`x\\`/c\\\\d/tavro\"")},
        {QStringLiteral("/opt/100%/tavro"), QStringLiteral("/opt/100%%/tavro")},
        {QStringLiteral("/opt/100% sure/tavro"), QStringLiteral("\"/opt/100%% sure/tavro\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(AutostartEntry::execArgument(c.program), c.exec);
    }
    // In the file a backslash is escaped once more, as every string value's.
    const QString file = path(QStringLiteral("entry.desktop"));
    QString why;
    ASSERT_TRUE(AutostartEntry(file).enable(QStringLiteral("/opt/c\\d/tavro"), &why)) << why.toStdString();
    EXPECT_EQ(value(file, QStringLiteral("Exec")), QStringLiteral("\"/opt/c\\\\\\\\d/tavro\" -autoinit"));
}

TEST_F(AutostartEntryTest, ADesktopLauncherStartsTheProgramFromItWhateverItsPathHolds)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is missing: scripts/install-deps installs it";
    // Without a percent sign, which GLib's launcher does not take back from its escaped form before it looks
    // for the program.
    const QString folder = path(QStringLiteral("My Programs/it's \"odd\" $HOME `x` a\\b (c) & d; e|f"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/tavro");
    const QString record = path(QStringLiteral("started"));
    // The program stands in for the real one: it writes down how it was started.
    writeBytes(program,
               QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"%1.part\" && mv \"%1.part\" \"%1\"\n")
                   .arg(record)
                   .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString file = path(QStringLiteral("autostart/org.tavro.Tavro.desktop"));
    QString why;
    ASSERT_TRUE(AutostartEntry(file).enable(program, &why)) << why.toStdString();

    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No bus to announce the start on, and none to be started for it.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    launcher.setProcessEnvironment(environment);
    launcher.start(gio, {QStringLiteral("launch"), file});
    ASSERT_TRUE(launcher.waitForFinished(-1));
    ASSERT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, std::numeric_limits<int>::max()));
    EXPECT_EQ(QString::fromUtf8(readBytes(record)), program + QStringLiteral("\n-autoinit\n"));
}

TEST_F(AutostartEntryTest, AFailureComesBackWithItsReasonAndLeavesTheEntryAsItWas)
{
    // A file where the autostart folder should be: not even root makes the folder.
    writeBytes(path(QStringLiteral("blocked")), "not a folder");
    const AutostartEntry blocked(path(QStringLiteral("blocked/org.tavro.Tavro.desktop")));
    QString why;
    EXPECT_FALSE(blocked.enable(QStringLiteral("/usr/bin/tavro"), &why));
    EXPECT_TRUE(why.contains(path(QStringLiteral("blocked")))) << why.toStdString();

    // A folder in the entry's place cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("taken/org.tavro.Tavro.desktop/inside"))));
    why.clear();
    EXPECT_FALSE(AutostartEntry(path(QStringLiteral("taken/org.tavro.Tavro.desktop"))).disable(&why));
    EXPECT_FALSE(why.isEmpty());

    // A full disk: the write is refused with its reason, and neither a new entry nor a cut one is left.
    const QString fullDisk = path(QStringLiteral("full/org.tavro.Tavro.desktop"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fullDisk).path()));
    const std::string onFullDisk = withFileSizeLimit(16, [&] {
        QString writeWhy;
        const bool written = AutostartEntry(fullDisk).enable(QStringLiteral("/usr/bin/tavro"), &writeWhy);
        return std::string(written ? "written" : "refused") + (writeWhy.isEmpty() ? ", no reason" : ", a reason");
    });
    EXPECT_EQ(onFullDisk, "refused, a reason");
    EXPECT_EQ(QDir(QFileInfo(fullDisk).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // ... and an entry that was there stays as it was.
    const QByteArray earlier = "[Desktop Entry]\nType=Application\nExec=/opt/own/tavro\nHidden=true\n";
    writeBytes(fullDisk, earlier);
    EXPECT_EQ(withFileSizeLimit(16,
                                [&] {
                                    QString writeWhy;
                                    return std::string(
                                        AutostartEntry(fullDisk).enable(QStringLiteral("/usr/bin/tavro"), &writeWhy)
                                            ? "written"
                                            : "refused");
                                }),
              "refused");
    EXPECT_EQ(readBytes(fullDisk), earlier);
    EXPECT_EQ(QDir(QFileInfo(fullDisk).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("org.tavro.Tavro.desktop")});

    // An autostart folder the user may not write: the entry there stays whole, for writing and for removing.
    const QString readOnly = path(QStringLiteral("readonly"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    const QString file = readOnly + QStringLiteral("/org.tavro.Tavro.desktop");
    const QByteArray before = "[Desktop Entry]\nType=Application\nExec=/opt/own/tavro\nHidden=true\n";
    writeBytes(file, before);
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const std::string result = asPlainUser([&] {
        const AutostartEntry entry(file);
        QString writeWhy;
        QString removeWhy;
        const bool written = entry.enable(QStringLiteral("/usr/bin/tavro"), &writeWhy);
        const bool removed = entry.disable(&removeWhy);
        return QStringLiteral("written %1 (%2), removed %3 (%4)")
            .arg(written)
            .arg(writeWhy.isEmpty() ? QStringLiteral("no reason") : QStringLiteral("a reason"))
            .arg(removed)
            .arg(removeWhy.isEmpty() ? QStringLiteral("no reason") : QStringLiteral("a reason"))
            .toStdString();
    });
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(result, "written 0 (a reason), removed 0 (a reason)");
    EXPECT_EQ(readBytes(file), before);
}

} // namespace
