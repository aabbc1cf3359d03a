// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tavro {

/**
 * A directory to look at or step into for a while: remembers the working
 * directory at construction and goes back there when it ends.
 */
class Directory
{
public:
    explicit Directory(const QString& path);
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    /// Makes the path the working directory; 1 on success, 0 when that is impossible.
    int ChangeTo();
    /// 1 when a file or directory matching the path (wildcards allowed) exists, else 0.
    int Exists() const;

private:
    QString m_path;
    QString m_previous;
};

} // namespace tavro
