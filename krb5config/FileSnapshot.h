// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <vector>

namespace tavro::krb5config {

/// What a file or folder was at one moment: enough to tell that it changed.
struct FileState
{
    QString path;
    bool exists = false;
    bool directory = false; ///< read as a folder (includedir)
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    QByteArray digest; ///< SHA-256 of the content; of the sorted names for a folder

    friend bool operator==(const FileState&, const FileState&) = default;
};

/**
 * A configuration file as it was read: its bytes, where it really lives (symlinks resolved), its mode and owner,
 * and what it and every file and folder it includes were (size, modification time in nanoseconds, inode and a
 * hash of the content), so that the writer can refuse to save over a file that changed in between.
 */
class FileSnapshot
{
public:
    FileSnapshot() = default;

    /// Reads the file now. A snapshot that could not be taken is not valid and says why in error().
    static FileSnapshot take(const QString& path);
    /// The snapshot of what the writer has just written: `content`, with `written` the status of the new file;
    /// the included files are taken as `before` saw them (the writer checked that they did not change).
    static FileSnapshot afterWrite(const FileSnapshot& before, const QByteArray& content, const struct stat& written);

    bool isValid() const { return m_valid; }
    const QString& error() const { return m_error; }

    /// The name the file was read by.
    const QString& path() const { return m_path; }
    /// The file itself, symlinks resolved: where the writer writes.
    const QString& target() const { return m_target; }
    const QByteArray& content() const { return m_content; }

    /// Empty when the file, where its name leads and every file and folder it includes are as they were; else a
    /// message that names what changed.
    QString changes() const;

private:
    QString m_path;
    QString m_target;
    QString m_error;
    QByteArray m_content;
    FileState m_file;
    std::vector<FileState> m_included;
    bool m_valid = false;
};

} // namespace tavro::krb5config
