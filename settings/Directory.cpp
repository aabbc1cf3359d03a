// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/Directory.h"

#include <QDir>
#include <QFile>

#include <glob.h>
#include <unistd.h>

namespace tavro {

// Records the process-wide working directory before ChangeTo() can move it, and the destructor
// goes back there, so nested instances must end in reverse order.
Directory::Directory(const QString& path) : m_path(path), m_previous(QDir::currentPath()) {}

Directory::~Directory()
{
    QDir::setCurrent(m_previous);
}

int Directory::ChangeTo()
{
    return !m_path.isEmpty() && QDir::setCurrent(m_path) ? 1 : 0;
}

int Directory::Exists() const
{
    if (m_path.isEmpty())
        return 0;
    // Zeroed so that globfree() has valid fields even when the search fails.
    glob_t found{};
    const int result = ::glob(QFile::encodeName(m_path).constData(), GLOB_NOSORT, nullptr, &found);
    const bool any = result == 0 && found.gl_pathc > 0;
    ::globfree(&found);
    return any ? 1 : 0;
}

} // namespace tavro
