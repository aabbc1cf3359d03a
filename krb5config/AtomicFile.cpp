// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/AtomicFile.h"
#include "krb5config/WriterText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tavro::krb5config {

namespace {

// An exhausted quota and the file-size limit are reported to the user like a full disk.
bool isSpaceError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

QString createError(int error, const QString& folder, const QString& target)
{
    if (error == EACCES || error == EPERM)
        return tr("Tavro may not create files in the folder %1, so it cannot save %2 (%3). Saving it needs the "
                  "rights of the file's owner, often root.")
            .arg(folder, target, systemError(error));
    if (error == EROFS)
        return tr("The folder %1 is on a read-only file system, so %2 cannot be saved.").arg(folder, target);
    if (isSpaceError(error))
        return tr("There is no space left to save %1 (%2). The file was not changed.").arg(target, systemError(error));
    return tr("Tavro cannot create a new file in %1 to save %2: %3.").arg(folder, target, systemError(error));
}

QString writeError(int error, const QString& target)
{
    if (isSpaceError(error))
        return tr("There is not enough space to save %1 (%2). The file was not changed.")
            .arg(target, systemError(error));
    return tr("Tavro could not write the new %1: %2. The file was not changed.").arg(target, systemError(error));
}

// write may take only part of the data, so the loop goes on from where it stopped and repeats a
// call that a signal interrupted. `*error` is set only on failure; create() relies on it staying 0
// otherwise.
bool writeAll(int fd, const QByteArray& content, int* error)
{
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t count = ::write(fd, data, static_cast<size_t>(left));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += count;
        left -= count;
    }
    return true;
}

// Makes the new directory entry itself durable, which syncing the file does not ensure. Failures
// are ignored because the file is already in place by then.
void syncFolder(const QString& folder)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

QString existsError(const QString& target)
{
    return tr("%1 exists already; Tavro does not replace it.").arg(target);
}

QString createNewError(int error, const QString& folder, const QString& target)
{
    if (error == EACCES || error == EPERM)
        return tr("Tavro may not create files in the folder %1, so it cannot create %2 (%3).")
            .arg(folder, target, systemError(error));
    if (error == EROFS)
        return tr("The folder %1 is on a read-only file system, so %2 cannot be created.").arg(folder, target);
    if (isSpaceError(error))
        return tr("There is no space left to create %1 (%2).").arg(target, systemError(error));
    return tr("Tavro cannot create %1: %2.").arg(target, systemError(error));
}

/// A new file beside `target`, under a name nobody else uses, made with mode 0644 so that the umask applies.
int createBeside(const QString& target, QByteArray* name)
{
    const QFileInfo info(target);
    const QString stem = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.');
    // Only a name collision is worth another random suffix; other errors go back at once with
    // errno set. After 100 collisions errno is still EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = QFile::encodeName(stem + QString::number(QRandomGenerator::global()->generate(), 36));
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Access control lists and security labels come along where the file system and the rights allow it.
void copyExtendedAttributes(const QByteArray& from, int to)
{
    // The first call, without a buffer, only asks for the size of the name list.
    const ssize_t size = ::listxattr(from.constData(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(from.constData(), names.data(), names.size());
    if (got <= 0)
        return;
    // The names lie one after another, each ended by a NUL, so the step is the name's length plus
    // 1.
    for (const char* name = names.data(); name < names.data() + got; name += std::strlen(name) + 1) {
        const ssize_t valueSize = ::getxattr(from.constData(), name, nullptr, 0);
        if (valueSize < 0)
            continue;
        // The spare byte keeps the buffer size above 0 for an empty value: with size 0 getxattr
        // would only report the length again.
        std::vector<char> value(static_cast<std::size_t>(valueSize) + 1);
        const ssize_t valueGot = ::getxattr(from.constData(), name, value.data(), value.size());
        // The result is not looked at: an attribute the system refuses is left out and the save
        // goes on.
        if (valueGot >= 0)
            ::fsetxattr(to, name, value.data(), static_cast<size_t>(valueGot), 0);
    }
}

} // namespace

// Prepares a complete copy beside the target and renames it over the old file as the last step
// that can fail. Until then the target is untouched, and each failure removes the copy.
AtomicWriteResult AtomicFile::replace(const QString& target, const QByteArray& content, const Check& check)
{
    AtomicWriteResult result;
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old;
    if (::stat(targetName.constData(), &old) != 0) {
        result.error = tr("%1 cannot be saved: %2.").arg(target, systemError(errno));
        return result;
    }
    if (!S_ISREG(old.st_mode)) {
        result.error = tr("%1 is not a regular file; Tavro does not replace it.").arg(target);
        return result;
    }
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // The same folder means the same file system, which rename needs. mkostemp fills in the X's in
    // place, so `pattern` then holds the real name.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        result.error = createError(errno, folder, target);
        return result;
    }
    const QString temporary = QFile::decodeName(pattern);
    // `open` tells whether `fd` still has to be closed. Callers format errno into the message
    // before the call, so close and unlink here cannot disturb it.
    auto fail = [&](const QString& message, bool open) {
        if (open)
            ::close(fd);
        ::unlink(pattern.constData());
        result.error = message;
        return result;
    };

    int error = 0;
    if (!writeAll(fd, content, &error))
        return fail(writeError(error, target), true);
    // Owner first: a change of owner can clear mode bits that the mode below sets again.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno == EPERM)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // Must follow the change of owner, which drops file capabilities, and precede fchmod, because
    // setting an access control list can alter the mode bits.
    copyExtendedAttributes(targetName, fd);
    // mkostemp made the file with mode 0600. The mask drops the file type and keeps the
    // permission, set-id and sticky bits: 0100644 becomes 0644.
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return fail(tr("Tavro could not give the new %1 the mode of the old one: %2. The file was not changed.")
                        .arg(target, systemError(errno)),
                    true);
    // The content must reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (::fsync(fd) != 0)
        return fail(writeError(errno, target), true);
    // Taken after the last change to content, owner and mode; the rename keeps the inode, so this
    // still identifies the file at the target.
    if (::fstat(fd, &result.written) != 0)
        return fail(writeError(errno, target), true);
    // close can report a late write error. The descriptor must not be closed a second time, hence
    // false.
    if (::close(fd) != 0)
        return fail(writeError(errno, target), false);

    // The check sees the finished, closed file under its temporary name; a non-empty answer
    // rejects it while the old file is still in place.
    if (check) {
        if (const QString problem = check(temporary); !problem.isEmpty())
            return fail(problem, false);
    }
    if (::rename(pattern.constData(), targetName.constData()) != 0)
        return fail(tr("Tavro could not put the new %1 in place: %2. The file was not changed.")
                        .arg(target, systemError(errno)),
                    false);
    // The rename is done and cannot be taken back; a folder that cannot be synced still holds the new file.
    syncFolder(folder);
    return result;
}

// Writes a complete temporary file first and then gives it the target's name by a call that fails
// if the name is taken, so no existing file is overwritten and no half-written one appears there.
AtomicWriteResult AtomicFile::create(const QString& target, const QByteArray& content)
{
    AtomicWriteResult result;
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray targetName = QFile::encodeName(target);
    QByteArray temporary;
    const int fd = createBeside(target, &temporary);
    if (fd < 0) {
        // Saved first, since lstat may overwrite errno.
        const int error = errno;
        struct stat status;
        // lstat does not follow links, so even a dangling symbolic link counts as existing.
        result.existed = ::lstat(targetName.constData(), &status) == 0;
        result.error = result.existed ? existsError(target) : createNewError(error, folder, target);
        return result;
    }
    int error = 0;
    // writeAll fills in `error` itself; fsync runs only after a full write. The steps below keep
    // the first error, and close runs in either case.
    if (writeAll(fd, content, &error) && ::fsync(fd) != 0)
        error = errno;
    if (error == 0 && ::fstat(fd, &result.written) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (error) {
        ::unlink(temporary.constData());
        result.error = isSpaceError(error)
                           ? tr("There is not enough space to create %1 (%2).").arg(target, systemError(error))
                           : tr("Tavro could not write the new %1: %2.").arg(target, systemError(error));
        return result;
    }

    // link fails with EEXIST where a plain rename would replace the target, so a file that
    // appeared meanwhile survives.
    bool placed = ::link(temporary.constData(), targetName.constData()) == 0;
    error = placed ? 0 : errno;
    // The file now has two names; removing the temporary one leaves it under the target's.
    if (placed) {
        ::unlink(temporary.constData());
    } else if (error == EPERM || error == EOPNOTSUPP) {
        // For file systems without hard links. RENAME_NOREPLACE keeps the same promise, and as the
        // file is moved there is no temporary name left to remove.
        placed = ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, targetName.constData(), RENAME_NOREPLACE) == 0;
        error = placed ? 0 : errno;
    }
    if (!placed) {
        ::unlink(temporary.constData());
        // Someone else created the target after this call began; the caller learns that from
        // `existed`, apart from other failures.
        result.existed = error == EEXIST;
        result.error = result.existed
                           ? existsError(target)
                           : tr("Tavro could not put the new %1 in place: %2.").arg(target, systemError(error));
        return result;
    }
    syncFolder(folder);
    return result;
}

} // namespace tavro::krb5config
