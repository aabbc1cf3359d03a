// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration writer under faults: a folder it may not write, a full disk, a file changed behind its back,
// a symlink, a file that does not parse. Each gives a clear message and leaves the file byte for byte as it was.
#include "tests/kdc/ScopedEnv.h"
#include "tests/krb5config/WriterTestSupport.h"

#include "krb5config/ConfigWriter.h"
#include "krb5config/LinkedProfileCalls.h"
#include "krb5config/ProfileSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>

using namespace tavro::krb5config;
using tavro::test::inChild;
using tavro::test::Names;
using tavro::test::readBytes;
using tavro::test::writeBytes;

namespace {

const QByteArray kConfig = "# the site's configuration\n"
                           "[libdefaults]\n"
                           "\tdefault_realm = EXAMPLE.TEST\n"
                           "\n"
                           "[realms]\n"
                           "\tEXAMPLE.TEST = {\n"
                           "\t\tkdc = kdc1.example.test\n"
                           "\t}\n";

constexpr uid_t kNobody = 65534;

std::unique_ptr<ProfileSession> openSession(const QString& path, QString* error = nullptr)
{
    QString ignored;
    return ProfileSession::open(linkedProfileCalls(), path, error ? error : &ignored);
}

/// Opens the file, adds a kdc and saves: the message, or "saved".
std::string editAndSave(const QString& path, const std::function<void()>& beforeSave = {})
{
    QString error;
    std::unique_ptr<ProfileSession> session = openSession(path, &error);
    if (!session)
        return "open failed: " + error.toStdString();
    if (profile_add_relation(session->profile(), Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get(),
                             "kdc2.example.test:88") != 0)
        return "edit failed";
    if (beforeSave)
        beforeSave();
    const SaveResult result = session->save();
    return result.ok ? std::string("saved") : result.message.toStdString();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

/// A tmpfs of its own in a private mount namespace: only for root; false where the system does not allow it.
bool mountPrivateTmpfs(const QString& folder, const char* options)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options) == 0;
}

class WriterFaults : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Other users must reach the folder for the test that runs as one.
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        m_folder = m_dir.filePath(QStringLiteral("etc"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0755), 0);
        m_path = m_folder + QStringLiteral("/krb5.conf");
        writeBytes(m_path, kConfig);
        ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), 0644), 0);
    }

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_path;
};

// A user who may not create files in the folder: the real case of a user editing /etc/krb5.conf.
TEST_F(WriterFaults, FolderTheUserMayNotWrite)
{
    const bool root = ::geteuid() == 0;
    if (!root) {
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0555), 0);
    }
    const std::string message = inChild([&] {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            return std::string("cannot become nobody");
        return editAndSave(m_path);
    });
    ::chmod(QFile::encodeName(m_folder).constData(), 0755);
    EXPECT_EQ(message, QStringLiteral("Tavro may not create files in the folder %1, so it cannot save %2 (Permission "
                                      "denied). Saving it needs the rights of the file's owner, often root.")
                           .arg(m_folder, m_path)
                           .toStdString());
    EXPECT_EQ(readBytes(m_path), kConfig);
    EXPECT_EQ(entries(m_folder), QStringList{QStringLiteral("krb5.conf")});
}

// A read-only file system stops root too.
TEST_F(WriterFaults, ReadOnlyFileSystem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a read-only file system needs root";
    const std::string result = inChild([&] {
        if (!mountPrivateTmpfs(m_folder, "size=1m"))
            return std::string("skip");
        writeBytes(m_path, kConfig);
        const std::string message = editAndSave(m_path, [&] {
            ::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        });
        const bool unchanged = readBytes(m_path) == kConfig;
        return message + (unchanged ? "" : " [the file changed]") +
               (entries(m_folder) == QStringList{QStringLiteral("krb5.conf")} ? "" : " [a file was left behind]");
    });
    if (result == "skip")
        GTEST_SKIP() << "this system does not allow a private mount";
    EXPECT_EQ(result, QStringLiteral("The folder %1 is on a read-only file system, so %2 cannot be saved.")
                          .arg(m_folder, m_path)
                          .toStdString());
}

// A full disk: a file-size limit, and a small tmpfs filled up.
TEST_F(WriterFaults, FileSizeLimit)
{
    const std::string message = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        return editAndSave(m_path, [] {
            // The old file fits, the grown new one does not.
            const rlimit limit{static_cast<rlim_t>(kConfig.size() + 1), static_cast<rlim_t>(kConfig.size() + 1)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    });
    EXPECT_EQ(message, QStringLiteral("There is not enough space to save %1 (File too large). The file was not "
                                      "changed.")
                           .arg(m_path)
                           .toStdString());
    EXPECT_EQ(readBytes(m_path), kConfig);
    EXPECT_EQ(entries(m_folder), QStringList{QStringLiteral("krb5.conf")});
}

// So full that not even the private copy for the check fits: the message still says why.
TEST_F(WriterFaults, FileSizeLimitBelowTheOldFile)
{
    const std::string message = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        return editAndSave(m_path, [] {
            const rlimit limit{8, 8};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    });
    EXPECT_EQ(message, QStringLiteral("Tavro cannot make a private copy of %1 to check it: File too large.")
                           .arg(m_path)
                           .toStdString());
    EXPECT_EQ(readBytes(m_path), kConfig);
}

TEST_F(WriterFaults, FullFileSystem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string result = inChild([&] {
        if (!mountPrivateTmpfs(m_folder, "size=64k"))
            return std::string("skip");
        writeBytes(m_path, kConfig);
        const std::string message = editAndSave(m_path, [&] {
            QFile filler(m_folder + QStringLiteral("/filler"));
            if (!filler.open(QIODevice::WriteOnly))
                return;
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        });
        const bool unchanged = readBytes(m_path) == kConfig;
        return message + (unchanged ? "" : " [the file changed]") +
               (entries(m_folder) == QStringList{QStringLiteral("filler"), QStringLiteral("krb5.conf")}
                    ? ""
                    : " [a file was left behind]");
    });
    if (result == "skip")
        GTEST_SKIP() << "this system does not allow a private mount";
    EXPECT_EQ(result, QStringLiteral("There is not enough space to save %1 (No space left on device). The file was "
                                     "not changed.")
                          .arg(m_path)
                          .toStdString());
}

// Another program saves the file while Tavro holds edits: they are not written over its work, and they stay.
TEST_F(WriterFaults, FileChangedBehindTheWritersBack)
{
    std::unique_ptr<ProfileSession> session = openSession(m_path);
    ASSERT_TRUE(session);
    ASSERT_EQ(profile_add_relation(session->profile(), Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get(),
                                   "kdc2.example.test"),
              0);
    const QByteArray theirs =
        QByteArray(kConfig).replace("default_realm = EXAMPLE.TEST", "default_realm = THEIRS.TEST");
    writeBytes(m_path, theirs);
    // The profile library looks at the file at most once a second: let that second pass, then read.
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start)
        ::usleep(10000);
    char** values = nullptr;
    ASSERT_EQ(profile_get_values(session->profile(), Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get(), &values),
              0);
    ASSERT_TRUE(values && values[0] && values[1]);
    EXPECT_STREQ(values[1], "kdc2.example.test");
    profile_free_list(values);

    const SaveResult refused = session->save();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, SaveStatus::ChangedOnDisk);
    EXPECT_EQ(refused.message, QStringLiteral("%1 was changed by another program after Tavro read it. Tavro did not "
                                              "save over it; your changes are not saved.")
                                   .arg(m_path));
    EXPECT_EQ(readBytes(m_path), theirs);

    // Saving anyway, from the file as it now is: the file says what the edited profile says, which puts back the
    // line the other program changed.
    QString error;
    ASSERT_TRUE(session->takeNewSnapshot(&error)) << error.toStdString();
    const SaveResult saved = session->save();
    ASSERT_TRUE(saved.ok) << saved.message.toStdString();
    EXPECT_EQ(readBytes(m_path),
              QByteArray(kConfig).replace("kdc1.example.test\n", "kdc1.example.test\n\t\tkdc = kdc2.example.test\n"));
}

// Without edits a save has nothing to write over the other program's work, so it is no failure: pressing OK in
// a sheet where nothing was changed must not say that changes were lost.
TEST_F(WriterFaults, FileChangedBehindTheWritersBackWithoutEdits)
{
    std::unique_ptr<ProfileSession> session = openSession(m_path);
    ASSERT_TRUE(session);
    const QByteArray theirs =
        QByteArray(kConfig).replace("default_realm = EXAMPLE.TEST", "default_realm = THEIRS.TEST");
    writeBytes(m_path, theirs);
    const SaveResult saved = session->save();
    EXPECT_TRUE(saved.ok) << saved.message.toStdString();
    EXPECT_EQ(saved.status, SaveStatus::Unchanged);
    EXPECT_EQ(readBytes(m_path), theirs);
}

// The private copy that holds the edits goes away (the runtime folder is cleaned up at logout, say). The
// profile library would then answer as if the file were empty, and a save would empty krb5.conf: it refuses.
TEST_F(WriterFaults, PrivateCopyGone)
{
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    tavro::test::ScopedEnv privateFolder("XDG_RUNTIME_DIR", runtime);
    std::unique_ptr<ProfileSession> session = openSession(m_path);
    ASSERT_TRUE(session);
    ASSERT_EQ(profile_add_relation(session->profile(), Names{"realms", "EXAMPLE.TEST", "kdc", nullptr}.get(),
                                   "kdc2.example.test"),
              0);
    const QStringList copies = entries(runtime);
    ASSERT_EQ(copies.size(), 1) << copies.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(QFile::remove(runtime + QLatin1Char('/') + copies.first()));
    // The profile library looks at its file at most once a second: let that second pass.
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start)
        ::usleep(10000);

    const SaveResult refused = session->save();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message.toStdString(),
              QStringLiteral("Tavro's private copy of %1, which holds your changes, can no longer be read (No such "
                             "file or directory), so nothing was saved and the file was not changed. Cancel, and "
                             "make the changes again.")
                  .arg(m_path)
                  .toStdString());
    EXPECT_EQ(readBytes(m_path), kConfig);
}

TEST_F(WriterFaults, IncludedFileChangedBehindTheWritersBack)
{
    const QString included = m_folder + QStringLiteral("/extra.conf");
    writeBytes(included, "[libdefaults]\n\tforwardable = true\n");
    const QByteArray config = "include " + QFile::encodeName(included) + '\n' + kConfig;
    writeBytes(m_path, config);
    const std::string message =
        editAndSave(m_path, [&] { writeBytes(included, "[libdefaults]\n\tforwardable = no\n"); });
    EXPECT_EQ(message, QStringLiteral("%1, which %2 includes, was changed after Tavro read it. Tavro did not save over "
                                      "it; your changes are not saved.")
                           .arg(included, m_path)
                           .toStdString());
    EXPECT_EQ(readBytes(m_path), config);
}

// A symlinked configuration is written through to its target; the link, the target's mode and owner stay.
TEST_F(WriterFaults, SymlinkIsWrittenThrough)
{
    const QString realFolder = m_dir.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(realFolder));
    const QString target = realFolder + QStringLiteral("/krb5.conf");
    writeBytes(target, kConfig);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 4321, 8765), 0);
    }
    QFile::remove(m_path);
    ASSERT_TRUE(QFile::link(target, m_path));

    ASSERT_EQ(editAndSave(m_path), "saved");
    EXPECT_EQ(QFileInfo(m_path).symLinkTarget(), target);
    EXPECT_EQ(readBytes(target), QByteArray(kConfig).replace("kdc1.example.test\n",
                                                             "kdc1.example.test\n\t\tkdc = kdc2.example.test:88\n"));
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 8765u);
    }
    EXPECT_EQ(entries(m_folder), QStringList{QStringLiteral("krb5.conf")});
    EXPECT_EQ(entries(realFolder), QStringList{QStringLiteral("krb5.conf")});
}

TEST_F(WriterFaults, SymlinkPointedElsewhereBehindTheWritersBack)
{
    const QString first = m_dir.filePath(QStringLiteral("first.conf"));
    const QString second = m_dir.filePath(QStringLiteral("second.conf"));
    writeBytes(first, kConfig);
    writeBytes(second, kConfig);
    QFile::remove(m_path);
    ASSERT_TRUE(QFile::link(first, m_path));
    const std::string message = editAndSave(m_path, [&] {
        QFile::remove(m_path);
        QFile::link(second, m_path);
    });
    EXPECT_EQ(message, QStringLiteral("%1 leads to another file than when Tavro read it. Tavro did not save over it; "
                                      "your changes are not saved.")
                           .arg(m_path)
                           .toStdString());
    EXPECT_EQ(readBytes(first), kConfig);
    EXPECT_EQ(readBytes(second), kConfig);
}

// A file that does not parse is neither opened for editing nor written over, and the message names its line.
TEST_F(WriterFaults, FileThatDoesNotParse)
{
    const QByteArray broken = "[libdefaults]\n\tdefault_realm = EXAMPLE.TEST\n\tthis line is no relation\n";
    writeBytes(m_path, broken);
    QString error;
    EXPECT_FALSE(openSession(m_path, &error));
    EXPECT_EQ(error, QStringLiteral("%1, line 3: a line that is not name = value").arg(m_path));

    // Nor with a profile of other text: the writer reads the file itself, not only the profile.
    const QString good = m_dir.filePath(QStringLiteral("good.conf"));
    writeBytes(good, kConfig);
    std::unique_ptr<ProfileSession> other = openSession(good);
    ASSERT_TRUE(other);
    ASSERT_EQ(profile_add_relation(other->profile(), Names{"libdefaults", "rdns", nullptr}.get(), "false"), 0);
    const SaveResult result = saveProfile(linkedProfileCalls(), other->profile(), m_path, FileSnapshot::take(m_path));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("%1, line 3: a line that is not name = value").arg(m_path));
    EXPECT_EQ(readBytes(m_path), broken);
}

// The mode and, where permitted, the owner of the old file stay.
TEST_F(WriterFaults, KeepsModeAndOwner)
{
    ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), 0604), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(m_path).constData(), 4321, 8765), 0);
    }
    ASSERT_EQ(editAndSave(m_path), "saved");
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 8765u);
    }
}

} // namespace
