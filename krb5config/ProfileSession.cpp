// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/ProfileSession.h"
#include "krb5config/WriterText.h"

#include "krb5config/ConfigDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::krb5config {

namespace {

// A file that keeps changing while it is read is given up after this many tries.
constexpr int kOpenAttempts = 3;

// The runtime folder is taken only if it exists and can be written to; otherwise the copy goes to
// the system's temporary folder.
QString privateFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return runtime;
    return QDir::tempPath();
}

/// Writes a private copy (mode 0600) and returns its path, or an empty string with `error` set.
QString writeCopy(const QByteArray& content, QString* error)
{
    QByteArray pattern = QFile::encodeName(privateFolder() + QStringLiteral("/tavro-krb5-XXXXXX.conf"));
    // The 5 is the length of ".conf", which must follow the six X's directly. The call replaces
    // the X's in place, so `pattern` holds the real file name afterwards and serves for the unlink
    // and the returned path.
    const int fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        *error = tr("Tavro cannot make a private copy of the configuration: %1.")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        return QString();
    }
    const char* data = content.constData();
    qsizetype left = content.size();
    // A write may take fewer bytes than asked: of 10000 bytes with 4096 written, `data` moves on
    // by 4096 and 5904 are left. An interrupted call wrote nothing and is repeated. On other
    // errors the message is built before close and unlink, since both may change errno.
    while (left > 0) {
        const ssize_t count = ::write(fd, data, static_cast<size_t>(left));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            *error = tr("Tavro cannot make a private copy of the configuration: %1.")
                         .arg(QString::fromLocal8Bit(strerror(errno)));
            ::close(fd);
            ::unlink(pattern.constData());
            return QString();
        }
        data += count;
        left -= count;
    }
    ::close(fd);
    return QFile::decodeName(pattern);
}

} // namespace

// Each attempt takes a snapshot, writes its bytes to a private copy, opens the profile on that
// copy and then asks the snapshot whether anything changed meanwhile. Only a change leads to
// another attempt; the other failures end the call at once.
std::unique_ptr<ProfileSession> ProfileSession::open(const ProfileCalls& calls, const QString& path, QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!calls.complete()) {
        *error = tr("The Kerberos library's profile functions are not available.");
        return nullptr;
    }
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // A fresh session per attempt: when one is given up, its destructor abandons the profile
        // and removes the copy, so no attempt leaves anything behind for the next.
        std::unique_ptr<ProfileSession> session(new ProfileSession);
        session->m_calls = calls;
        session->m_path = path;
        session->m_snapshot = FileSnapshot::take(path);
        if (!session->m_snapshot.isValid()) {
            *error = session->m_snapshot.error();
            return nullptr;
        }
        session->m_copy = writeCopy(session->m_snapshot.content(), error);
        if (session->m_copy.isEmpty())
            return nullptr;
        const QByteArray copyName = QFile::encodeName(session->m_copy);
        const char* files[] = {copyName.constData(), nullptr};
        if (const long code = calls.init(files, &session->m_profile)) {
            // Set back to null so that the destructor does not abandon a profile that was never
            // opened.
            session->m_profile = nullptr;
            // The library has read the copy, whose name means nothing to the user. Parsing the
            // same bytes under the real path gives a message about the user's file; the library's
            // reason is used when this parser finds no error.
            const ConfigDocument document = ConfigDocument::parse(session->m_snapshot.content(), path);
            const QString reason =
                calls.errorMessage ? QString::fromLocal8Bit(calls.errorMessage(code)) : tr("error %1").arg(code);
            *error =
                !document.ok() ? document.error() : tr("The Kerberos library cannot read %1: %2.").arg(path, reason);
            return nullptr;
        }
        // The included files were read again by the library: they must still be what the snapshot saw.
        if (session->m_snapshot.changes().isEmpty())
            return session;
    }
    *error = tr("%1 keeps changing while Tavro reads it.").arg(path);
    return nullptr;
}

ProfileSession::~ProfileSession()
{
    // Either member may be unset when open() gave up early, hence the two checks. The profile goes
    // first, while the file it was opened on still exists.
    if (m_profile)
        m_calls.abandon(m_profile);
    if (!m_copy.isEmpty())
        ::unlink(QFile::encodeName(m_copy).constData());
}

// Makes the same check for the copy as save(), so a preview does not show an emptied configuration
// as the planned text.
SavePlan ProfileSession::plan() const
{
    if (const QString lost = copyLost(); !lost.isEmpty()) {
        SavePlan plan;
        plan.status = SaveStatus::Failed;
        plan.message = lost;
        return plan;
    }
    return planSave(m_calls, m_profile, m_path, m_snapshot);
}

QString ProfileSession::copyLost() const
{
    // The profile library skips a file it can no longer find (or stat) and then answers as if it were empty: a
    // save would write an empty configuration. So the private copy must still be there (a cleaned-up runtime
    // folder, say).
    struct stat status;
    // Only the presence of the copy is tested, not its content.
    if (::stat(QFile::encodeName(m_copy).constData(), &status) == 0)
        return QString();
    return tr("Tavro's private copy of %1, which holds your changes, can no longer be read (%2), so nothing was "
              "saved and the file was not changed. Cancel, and make the changes again.")
        .arg(m_path, QString::fromLocal8Bit(strerror(errno)));
}

// Compares against the snapshot held by the session. A save that fails leaves that snapshot alone,
// so a retry is still measured against the same base.
SaveResult ProfileSession::save()
{
    if (const QString lost = copyLost(); !lost.isEmpty()) {
        SaveResult result;
        result.status = SaveStatus::Failed;
        result.message = lost;
        return result;
    }
    SaveResult result = saveProfile(m_calls, m_profile, m_path, m_snapshot);
    // Without this step the next save would find its own earlier write on disk and take it for a
    // change by someone else.
    if (result.ok)
        m_snapshot = result.snapshot;
    return result;
}

// Replaces the base only; the profile and its private copy, and with them the edits, are not
// touched. If the file cannot be read, the old snapshot stays in force. `error` may be null.
bool ProfileSession::takeNewSnapshot(QString* error)
{
    FileSnapshot snapshot = FileSnapshot::take(m_path);
    if (!snapshot.isValid()) {
        if (error)
            *error = snapshot.error();
        return false;
    }
    m_snapshot = std::move(snapshot);
    return true;
}

} // namespace tavro::krb5config
