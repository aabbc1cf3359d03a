// SPDX-License-Identifier: GPL-2.0-or-later
// Writing krb.con and krbrealm.con without ever losing them: the file is replaced whole, a failure leaves it as
// it was, a symlink is written through, mode and owner stay; and new files are created without replacing any.
#include "tests/krb4config/Krb4TestFiles.h"

#include "krb4config/Krb4ConfigFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

using tavro::test::asPlainUser;
using tavro::test::folderEntries;
using tavro::test::readBytes;
using tavro::test::withFileSizeLimit;
using tavro::test::writeBytes;

namespace {

const QByteArray kKrbCon = "EXAMPLE.COM\nEXAMPLE.COM kdc.example.com admin server\n";

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

struct stat statOf(const QString& path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

/// Entries that make a file far larger than kKrbCon.
QList<QByteArray> manyEntries()
{
    QList<QByteArray> entries;
    for (int i = 0; i < 200; ++i)
        entries.append("EXAMPLE.COM kdc" + QByteArray::number(i) + ".example.com");
    return entries;
}

class Krb4Safety : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The user the refusal tests run as must reach the folder.
        setMode(m_dir.path(), 0755);
        m_folder = m_dir.filePath(QStringLiteral("etc"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        setMode(m_folder, 0755);
        m_path = m_folder + QStringLiteral("/KRB.CON");
        writeBytes(m_path, kKrbCon);
        setMode(m_path, 0644);
    }
    void TearDown() override { ::chmod(QFile::encodeName(m_folder).constData(), 0755); }

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_path;
};

// A reader that still holds the old file sees it whole: the new content went to a new file.
TEST_F(Krb4Safety, FileIsReplacedNotRewrittenInPlace)
{
    QFile old(m_path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    ASSERT_TRUE(WriteKrbConEntries(m_path, {"OTHER.ORG kdc.other.org"}, true).ok());
    EXPECT_EQ(old.readAll(), kKrbCon);
    EXPECT_EQ(readBytes(m_path), "EXAMPLE.COM\nOTHER.ORG kdc.other.org\n.KERBEROS.OPTION. dns\n");
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("KRB.CON")});
}

// A disk that fills up in the middle of the write leaves the old file, not a truncated one.
TEST_F(Krb4Safety, FullDiskLeavesTheFileAsItWas)
{
    const std::string reason = withFileSizeLimit(
        kKrbCon.size() + 1, [&] { return WriteKrbConEntries(m_path, manyEntries(), false).reason.toStdString(); });
    EXPECT_EQ(reason, QStringLiteral("There is not enough space to save %1 (File too large). The file was not changed.")
                          .arg(m_path)
                          .toStdString());
    EXPECT_EQ(readBytes(m_path), kKrbCon);
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("KRB.CON")});
}

// A file the user may not write is refused, though the folder would let it be replaced; for reading it is absent.
TEST_F(Krb4Safety, ReadOnlyFileIsRefused)
{
    setMode(m_path, 0444);
    const std::string result = asPlainUser([&] {
        const bool absent = !ReadKrbConEntries(m_path) && !ReadKrbRealmConEntries(m_path);
        return (absent ? "" : "[read] ") + WriteKrbConEntries(m_path, {"A a"}, false).reason.toStdString() + " / " +
               WriteKrbRealmConEntries(m_path, {"a A"}).reason.toStdString();
    });
    const std::string reason =
        QStringLiteral("%1 cannot be opened for writing: Permission denied.").arg(m_path).toStdString();
    EXPECT_EQ(result, reason + " / " + reason);
    EXPECT_EQ(readBytes(m_path), kKrbCon);
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("KRB.CON")});
}

// A writable file in a folder the user may not write: rewriting it in place could lose it, so it is refused.
TEST_F(Krb4Safety, FolderTheUserMayNotWrite)
{
    setMode(m_path, 0666);
    setMode(m_folder, 0555);
    const std::string reason =
        asPlainUser([&] { return WriteKrbConEntries(m_path, {"A a"}, false).reason.toStdString(); });
    EXPECT_EQ(reason, QStringLiteral("Tavro may not create files in the folder %1, so it cannot save %2 (Permission "
                                     "denied). Saving it needs the rights of the file's owner, often root.")
                          .arg(m_folder, m_path)
                          .toStdString());
    EXPECT_EQ(readBytes(m_path), kKrbCon);
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("KRB.CON")});
}

TEST_F(Krb4Safety, KeepsModeAndOwner)
{
    setMode(m_path, 0604);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(m_path).constData(), 4321, 8765), 0);
    }
    ASSERT_TRUE(WriteKrbRealmConEntries(m_path, {".example.com EXAMPLE.COM"}).ok());
    const struct stat status = statOf(m_path);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 8765u);
    }
}

// The link stays a link; its target, in a folder of its own, gets the new content and keeps its mode.
TEST_F(Krb4Safety, SymlinkIsWrittenThrough)
{
    const QString realFolder = m_dir.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(realFolder));
    const QString target = realFolder + QStringLiteral("/krb.con");
    writeBytes(target, kKrbCon);
    setMode(target, 0640);
    QFile::remove(m_path);
    ASSERT_EQ(::symlink("../real/krb.con", QFile::encodeName(m_path).constData()), 0);

    ASSERT_TRUE(WriteKrbConEntries(m_path, {"OTHER.ORG kdc.other.org"}, false).ok());
    EXPECT_EQ(QFileInfo(m_path).symLinkTarget(), target);
    EXPECT_EQ(readBytes(target), "EXAMPLE.COM\nOTHER.ORG kdc.other.org\n");
    EXPECT_EQ(statOf(target).st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("KRB.CON")});
    EXPECT_EQ(folderEntries(realFolder), QStringList{QStringLiteral("krb.con")});
}

// A missing file is created with the mode new files get; through a dangling symlink, at the link's target.
TEST_F(Krb4Safety, MissingFileIsCreated)
{
    const mode_t umask = ::umask(027);
    const QString realm = m_folder + QStringLiteral("/KRBREALM.CON");
    const KrbWriteResult created = WriteKrbRealmConEntries(realm, {".example.com EXAMPLE.COM"});
    QFile::remove(m_path);
    ASSERT_EQ(::symlink("krb.con.real", QFile::encodeName(m_path).constData()), 0);
    const KrbWriteResult throughLink = WriteKrbConEntries(m_path, {"A a"}, false);
    ::umask(umask);

    ASSERT_TRUE(created.ok()) << created.reason.toStdString();
    EXPECT_EQ(readBytes(realm), ".example.com EXAMPLE.COM\n");
    EXPECT_EQ(statOf(realm).st_mode & 07777, 0640u);
    ASSERT_TRUE(throughLink.ok()) << throughLink.reason.toStdString();
    EXPECT_EQ(readBytes(m_folder + QStringLiteral("/krb.con.real")), "\nA a\n");
    EXPECT_TRUE(QFileInfo(m_path).isSymLink());
    EXPECT_EQ(folderEntries(m_folder),
              (QStringList{QStringLiteral("KRB.CON"), QStringLiteral("KRBREALM.CON"), QStringLiteral("krb.con.real")}));
}

TEST_F(Krb4Safety, CreateNewConfigFileCreates)
{
    const QString path = m_folder + QStringLiteral("/KRBREALM.CON");
    const mode_t umask = ::umask(027);
    QString error;
    const bool created = CreateNewConfigFile(path, "EXAMPLE.COM\n", &error);
    ::umask(umask);
    ASSERT_TRUE(created) << error.toStdString();
    EXPECT_EQ(readBytes(path), "EXAMPLE.COM\n");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(m_folder), (QStringList{QStringLiteral("KRB.CON"), QStringLiteral("KRBREALM.CON")}));
}

// Neither a file nor a symlink, even a dangling one, is ever replaced or followed.
TEST_F(Krb4Safety, CreateNewConfigFileNeverReplaces)
{
    const QString link = m_folder + QStringLiteral("/KRBREALM.CON");
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(link).constData()), 0);
    for (const QString& path : {m_path, link}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        EXPECT_FALSE(CreateNewConfigFile(path, "NEW.REALM\n", &error));
        EXPECT_EQ(error, QStringLiteral("%1 exists already; Tavro does not replace it.").arg(path));
    }
    EXPECT_EQ(readBytes(m_path), kKrbCon);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), m_folder + QStringLiteral("/nowhere"));
    EXPECT_EQ(folderEntries(m_folder), (QStringList{QStringLiteral("KRB.CON"), QStringLiteral("KRBREALM.CON")}));
}

// A file that cannot be written in full never appears, and nothing is left behind.
TEST_F(Krb4Safety, CreateNewConfigFileFailures)
{
    const QString path = m_folder + QStringLiteral("/KRBREALM.CON");
    const std::string full = withFileSizeLimit(4, [&] {
        QString error;
        return CreateNewConfigFile(path, "EXAMPLE.COM\n", &error) ? std::string("created") : error.toStdString();
    });
    EXPECT_EQ(full, QStringLiteral("There is not enough space to create %1 (File too large).").arg(path).toStdString());
    EXPECT_FALSE(QFileInfo::exists(path));

    setMode(m_folder, 0555);
    const std::string refused = asPlainUser([&] {
        QString error;
        return CreateNewConfigFile(path, "EXAMPLE.COM\n", &error) ? std::string("created") : error.toStdString();
    });
    EXPECT_EQ(refused, QStringLiteral("Tavro may not create files in the folder %1, so it cannot create %2 "
                                      "(Permission denied).")
                           .arg(m_folder, path)
                           .toStdString());
    EXPECT_EQ(folderEntries(m_folder), QStringList{QStringLiteral("KRB.CON")});
}

} // namespace
