// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <link.h>

namespace tavro {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QString programPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString programLibraryDirectory()
{
    const QDir bin = QFileInfo(programPath()).absoluteDir();
    return QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../lib/tavro")));
}

QStringList loadedModules()
{
    QStringList modules;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            auto* list = static_cast<QStringList*>(data);
            if (info->dlpi_name && info->dlpi_name[0])
                list->append(QFile::decodeName(info->dlpi_name));
            return 0;
        },
        &modules);
    // The program itself is the entry without a name.
    modules.prepend(programPath());
    modules.removeDuplicates();
    return modules;
}

} // namespace tavro
