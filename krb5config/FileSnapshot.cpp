// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/FileSnapshot.h"
#include "krb5config/WriterText.h"

#include "krb5config/ConfigDocument.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace tavro::krb5config {

namespace {

// Records what a configuration file and the sources it includes looked like when read, and later
// tells whether they still look so. A state combines the file's identity, size and modification
// time with a SHA-256 digest; for a directory the digest covers the entry names instead of
// contents. Taking a snapshot resolves the path first and then works on the target, while the
// later check resolves the path again, so a link pointed elsewhere is noticed before any contents
// are compared. After a save, the snapshot is carried forward from the old one.
QString resolved(const QString& path, int* error)
{
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer)) {
        *error = errno;
        return QString();
    }
    *error = 0;
    return QFile::decodeName(buffer);
}

// Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2000000005. The cast comes
// before the multiplication so that it is done in 64 bits whatever the width of time_t.
qint64 modifiedNs(const struct stat& status)
{
    return static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// Fills in what stat reports and nothing else; path, directory flag and digest are left to the
// caller.
void fillStatus(FileState& state, const struct stat& status)
{
    state.exists = true;
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.size = status.st_size;
    state.modifiedNs = modifiedNs(status);
}

/// Reads a regular file: 0 or the errno; ENOTSUP for something that is not a regular file.
int readRegularFile(const QString& path, QByteArray* content, struct stat* status)
{
    // O_NONBLOCK: a FIFO put in the file's place must not hang the program.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    if (::fstat(fd, status) != 0) {
        // Saved before close, which may set errno itself.
        const int error = errno;
        ::close(fd);
        return error;
    }
    // Checked on the open descriptor and not on the path, so the file tested is the one that is
    // read.
    if (!S_ISREG(status->st_mode)) {
        ::close(fd);
        return ENOTSUP;
    }
    content->clear();
    char buffer[65536];
    // One read may return less than the whole file, so the loop goes on until a read gives 0
    // bytes; a read interrupted by a signal is repeated.
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (count == 0)
            break;
        content->append(buffer, count);
    }
    ::close(fd);
    return 0;
}

// Describes an included file or directory. If stat fails, the state holds just the path and the
// directory flag, so a source that was missing can still be recorded and compared later. If the
// contents cannot be read, the digest is that of empty input.
FileState stateOf(const QString& path, bool directory)
{
    FileState state;
    state.path = path;
    state.directory = directory;
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return state;
    fillStatus(state, status);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (directory && S_ISDIR(status.st_mode)) {
        std::vector<QByteArray> names;
        if (DIR* dir = ::opendir(QFile::encodeName(path).constData())) {
            while (const dirent* entry = ::readdir(dir))
                names.emplace_back(entry->d_name);
            ::closedir(dir);
        }
        // readdir promises no order; without sorting, an unchanged directory could give another
        // digest.
        std::sort(names.begin(), names.end());
        // The zero byte marks where a name ends, so that the names ab and c do not hash like a and
        // bc. Contents of the files in the directory do not enter this digest.
        for (const QByteArray& name : names)
            hash.addData(name + '\0');
    } else if (S_ISREG(status.st_mode)) {
        QByteArray content;
        struct stat again;
        if (readRegularFile(path, &content, &again) == 0)
            hash.addData(content);
    }
    state.digest = hash.result();
    return state;
}

} // namespace

// Returns early with an error text when the path cannot be resolved or read; the valid flag is set
// only at the end, so a snapshot that got part of the way does not pass for a usable one.
FileSnapshot FileSnapshot::take(const QString& path)
{
    FileSnapshot snapshot;
    snapshot.m_path = path;
    int error = 0;
    snapshot.m_target = resolved(path, &error);
    if (error) {
        snapshot.m_error = error == ENOENT   ? tr("The file %1 does not exist.").arg(path)
                           : error == EACCES ? tr("Tavro may not read %1: permission denied.").arg(path)
                                             : tr("The file %1 cannot be read: %2.").arg(path, systemError(error));
        return snapshot;
    }
    struct stat status;
    error = readRegularFile(snapshot.m_target, &snapshot.m_content, &status);
    if (error) {
        snapshot.m_error = error == ENOTSUP  ? tr("%1 is not a regular file.").arg(path)
                           : error == EACCES ? tr("Tavro may not read %1: permission denied.").arg(path)
                                             : tr("The file %1 cannot be read: %2.").arg(path, systemError(error));
        return snapshot;
    }
    snapshot.m_file.path = snapshot.m_target;
    fillStatus(snapshot.m_file, status);
    // Hashes the bytes kept in the snapshot, so digest and content belong together without a
    // second read.
    snapshot.m_file.digest = QCryptographicHash::hash(snapshot.m_content, QCryptographicHash::Sha256);
    // Parsed here just to learn which sources the text includes; whether the document is well
    // formed is not checked at this point.
    const ConfigDocument document = ConfigDocument::parse(snapshot.m_content, path);
    for (const IncludedSource& source : document.sources())
        snapshot.m_included.push_back(stateOf(source.path, source.directory));
    snapshot.m_valid = true;
    return snapshot;
}

// Path, target and included states come over from the old snapshot; just the content and the main
// file's state are replaced. An included file changed during the save is thus still measured
// against its earlier state.
FileSnapshot FileSnapshot::afterWrite(const FileSnapshot& before, const QByteArray& content, const struct stat& written)
{
    FileSnapshot snapshot = before;
    snapshot.m_content = content;
    fillStatus(snapshot.m_file, written);
    snapshot.m_file.digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    // The includes the new text names are the ones the old text named: the writer never adds or removes one.
    return snapshot;
}

// Returns an empty string when nothing changed, else a sentence for the user. An invalid snapshot
// answers with its own error, so it cannot be mistaken for an unchanged file.
QString FileSnapshot::changes() const
{
    if (!m_valid)
        return m_error;
    int error = 0;
    const QString target = resolved(m_path, &error);
    if (error == ENOENT)
        return tr("%1 was removed after Tavro read it.").arg(m_path);
    // Comes before the contents are read: a link moved to another file is reported even if both
    // files hold the same text.
    if (target != m_target)
        return tr("%1 leads to another file than when Tavro read it.").arg(m_path);
    // If the read below fails, this state goes into the comparison with only its path filled in.
    FileState now;
    now.path = m_target;
    QByteArray content;
    struct stat status;
    if (readRegularFile(m_target, &content, &status) == 0) {
        fillStatus(now, status);
        now.digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    }
    if (!(now == m_file))
        return tr("%1 was changed by another program after Tavro read it.").arg(m_path);
    // Each source is examined afresh in the way it was first recorded, directories by their names
    // and files by their contents; the first difference ends the search.
    for (const FileState& included : m_included) {
        if (!(stateOf(included.path, included.directory) == included))
            return tr("%1, which %2 includes, was changed after Tavro read it.").arg(included.path, m_path);
    }
    return QString();
}

} // namespace tavro::krb5config
