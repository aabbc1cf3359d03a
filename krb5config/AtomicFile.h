// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <functional>

namespace tavro::krb5config {

/// How a replacement went: an empty error, and the status of the new file (taken before it was renamed).
struct AtomicWriteResult
{
    QString error;
    struct stat written
    {
    };
    /// For create(): the failure was that something (a file, a symlink) is already at the target.
    bool existed = false;

    bool ok() const { return error.isEmpty(); }
};

/**
 * Replaces a regular file with new content, so that the file is at every moment either all old or all new:
 * a new file beside it (same folder, a random name, created exclusively), written in full and synced, given the
 * old file's owner (where permitted), extended attributes (ACLs, security labels; where permitted) and mode, then
 * checked, renamed over the old one, and the folder synced. On any failure the old file stays as it was, the new
 * one is removed, and the error says why in words fit for a message box.
 */
class AtomicFile
{
public:
    /// Called with the path of the new, complete file before it replaces the old one: an empty result lets it
    /// go ahead, a message stops the replacement with that message.
    using Check = std::function<QString(const QString& newFile)>;

    /// `target` must be the file itself, not a symlink to it.
    static AtomicWriteResult replace(const QString& target, const QByteArray& content, const Check& check);

    /**
     * Creates `target` with `content` only where nothing is, so that it never appears half written: a new file
     * beside it (mode 0644 less the umask) is written in full and synced, then linked into place, which never
     * replaces a file or a symlink that is there or appeared meanwhile. Where the file system has no hard links,
     * a rename that refuses to replace does the same. The new file is removed in every case.
     */
    static AtomicWriteResult create(const QString& target, const QByteArray& content);
};

} // namespace tavro::krb5config
