// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>
#include <vector>

using tavro::RegistryStore;

namespace {

const QString kSettings = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");

class RegistryStoreTest : public testing::Test
{
protected:
    QTemporaryDir m_dir;
    RegistryStore user() const { return RegistryStore({m_dir.filePath(QStringLiteral("user"))}, true); }
    QByteArray file(const QString& name) const
    {
        QFile f(m_dir.filePath(QStringLiteral("user/")) + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(RegistryStoreTest, ValuesKeepTheirTypeAndText)
{
    RegistryStore store = user();
    const QString awkward = QStringLiteral("C:\\path with \"quotes\" = and ; and\nnewline");
    ASSERT_TRUE(store.setDword(kSettings, QStringLiteral("LargeIcons"), 0xdeadbeef));
    ASSERT_TRUE(store.setString(kSettings, QStringLiteral("TIMEHOST"), awkward));
    ASSERT_TRUE(store.setString(QStringLiteral("Software\\Vexa\\Tavro32\\Window size"), QStringLiteral("Rect"),
                                QStringLiteral("0010 0020 0600 0400")));

    // A fresh store object reads from the file, not from memory.
    const RegistryStore again = user();
    EXPECT_EQ(again.dwordValue(kSettings, QStringLiteral("LargeIcons")), 0xdeadbeefu);
    EXPECT_EQ(again.stringValue(kSettings, QStringLiteral("TIMEHOST")), awkward);
    EXPECT_EQ(again.stringValue(QStringLiteral("software/vexa/tavro32/window size"), QStringLiteral("rect")),
              QStringLiteral("0010 0020 0600 0400"));
    // A typed read of a value of the other type fails, as a registry read would.
    EXPECT_FALSE(again.stringValue(kSettings, QStringLiteral("LargeIcons")));
    EXPECT_FALSE(again.dwordValue(kSettings, QStringLiteral("TIMEHOST")));

    const QByteArray text = file(QStringLiteral("Tavro32.conf"));
    EXPECT_TRUE(text.contains("[Settings]\n\"LargeIcons\"=dword:deadbeef\n")) << text.constData();
    EXPECT_TRUE(text.contains("[Window size]\n")) << text.constData();
}

TEST_F(RegistryStoreTest, KeyAtTheTopOfAFileAndKeysOutsideTheStore)
{
    RegistryStore store = user();
    ASSERT_TRUE(store.setString(QStringLiteral("Software\\Vexa\\Kerberos5"), QStringLiteral("config"),
                                QStringLiteral("/srv/krb5.conf")));
    EXPECT_TRUE(file(QStringLiteral("Kerberos5.conf")).startsWith("; "));
    EXPECT_TRUE(file(QStringLiteral("Kerberos5.conf")).contains("\n\"config\"=\"/srv/krb5.conf\"\n"));
    EXPECT_EQ(store.fileForKey(QStringLiteral("SOFTWARE\\Vexa\\Kerberos5")),
              m_dir.filePath(QStringLiteral("user/Kerberos5.conf")));

    EXPECT_FALSE(store.setString(QStringLiteral("Volatile Environment"), QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_FALSE(store.setString(QStringLiteral("Software\\Vexa\\..\\evil"), QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_FALSE(store.setString(QStringLiteral("Software\\Vexa"), QStringLiteral("x"), QStringLiteral("y")));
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
    EXPECT_TRUE(store.deleteValue(key, QStringLiteral("TICKETFILE")));
    EXPECT_FALSE(store.stringValue(key, QStringLiteral("ticketfile")));
}

TEST_F(RegistryStoreTest, MachineStoreIsReadOnlyAndLayered)
{
    RegistryStore first({m_dir.filePath(QStringLiteral("a"))}, true);
    RegistryStore second({m_dir.filePath(QStringLiteral("b"))}, true);
    const QString key = QStringLiteral("Software\\Vexa\\TicketHelper");
    ASSERT_TRUE(second.setDword(key, QStringLiteral("LockFileLocations"), 1));
    ASSERT_TRUE(second.setDword(key, QStringLiteral("Other"), 2));
    ASSERT_TRUE(first.setDword(key, QStringLiteral("Other"), 3));

    RegistryStore machine({m_dir.filePath(QStringLiteral("a")), m_dir.filePath(QStringLiteral("b"))}, false);
    EXPECT_EQ(machine.dwordValue(key, QStringLiteral("LockFileLocations")), 1u);
    EXPECT_EQ(machine.dwordValue(key, QStringLiteral("Other")), 3u);
    EXPECT_FALSE(machine.setDword(key, QStringLiteral("Other"), 4));
    EXPECT_FALSE(machine.createKey(QStringLiteral("Software\\Vexa\\New")));
}

TEST_F(RegistryStoreTest, XdgDirectoriesDecideWhereTheStoresAre)
{
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS",
            (m_dir.filePath(QStringLiteral("x1")) + QStringLiteral(":relative:") + m_dir.filePath(QStringLiteral("x2")))
                .toLocal8Bit());
    EXPECT_EQ(RegistryStore::currentUser().directories(), QStringList{m_dir.filePath(QStringLiteral("home/Vexa"))});
    EXPECT_TRUE(RegistryStore::currentUser().isWritable());
    EXPECT_EQ(RegistryStore::localMachine().directories(),
              (QStringList{m_dir.filePath(QStringLiteral("x1/Vexa")), m_dir.filePath(QStringLiteral("x2/Vexa"))}));
    EXPECT_FALSE(RegistryStore::localMachine().isWritable());
    qunsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(RegistryStore::localMachine().directories(), QStringList{QStringLiteral("/etc/xdg/Vexa")});
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            RegistryStore store = user();
            for (int i = 0; i < 25; ++i)
                store.setDword(kSettings, QStringLiteral("v%1_%2").arg(t).arg(i), static_cast<quint32>(i));
        });
    }
    for (std::thread& writer : writers)
        writer.join();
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
    f.write("garbage\n[Settings]\n\"A\"=dword:zz\n\"B\"=\"unterminated\n\"C\"=dword:00000010\n\"D\"=\"ok\"\n");
    f.close();
    const RegistryStore store = user();
    EXPECT_FALSE(store.dwordValue(kSettings, QStringLiteral("A")));
    EXPECT_FALSE(store.stringValue(kSettings, QStringLiteral("B")));
    EXPECT_EQ(store.dwordValue(kSettings, QStringLiteral("C")), 16u);
    EXPECT_EQ(store.stringValue(kSettings, QStringLiteral("D")), QStringLiteral("ok"));
}

} // namespace
