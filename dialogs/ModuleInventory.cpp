// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/ModuleInventory.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>

namespace {

/// The directories the system's libraries live in; a merged /usr makes some of them links to others.
const char* const kSystemLibraryDirectories[] = {"/lib",     "/lib32",     "/lib64",     "/libx32",
                                                 "/usr/lib", "/usr/lib32", "/usr/lib64", "/usr/libx32"};

// canonicalFilePath() is empty for a path that does not exist; such a name is only tidied, so a
// module without a file keeps its name.
QString resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool isInside(const QString& path, const QString& directory)
{
    // Every path starts with an empty string, so without this test every absolute path would count
    // as inside.
    if (directory.isEmpty())
        return false;
    // The root already ends in the separator that the test below looks for after the directory's
    // name.
    if (directory == QLatin1String("/"))
        return true;
    // The separator must follow the prefix: "/usr/library/a.so" is not inside "/usr/lib", and a
    // directory is not inside itself.
    return path.startsWith(directory) && path.size() > directory.size() && path.at(directory.size()) == u'/';
}

/// Looked up once: the system's folders stay where they are while the program runs.
const QStringList& systemLibraryDirectories()
{
    static const QStringList directories = [] {
        QStringList found;
        for (const char* directory : kSystemLibraryDirectories) {
            const QString name = QLatin1String(directory);
            // Both spellings are kept, so a module path that could not be resolved still matches
            // by its plain name.
            found.append(name);
            const QString canonical = QFileInfo(name).canonicalFilePath();
            if (!canonical.isEmpty() && canonical != name)
                found.append(canonical);
        }
        return found;
    }();
    return directories;
}

} // namespace

namespace tavro {

ModuleService availableModuleService()
{
    // Listing through this service calls both functions, so the library handle alone is not
    // enough; otherwise the choice falls through to the next service.
    if (hPsapiLib && pEnumProcessModules && pGetModuleFileNameEx)
        return ModuleService::ProcessStatus;
    if (hToolhelpLib)
        return ModuleService::ToolHelp;
    return ModuleService::None;
}

bool isOwnModule(const QString& path, const QString& programLibraries)
{
    // The loader's virtual modules, like the kernel's linux-vdso.so.1, have a name but no file.
    if (!QDir::isAbsolutePath(path))
        return false;
    const QString module = resolved(path);
    // Tested before the system directories: with libraries in /usr/lib/tavro, the loop below would
    // reject them as part of /usr/lib.
    if (isInside(module, resolved(programLibraries)))
        return true;
    for (const QString& directory : systemLibraryDirectories()) {
        if (isInside(module, directory))
            return false;
    }
    return true;
}

QStringList loadedModulePaths(ModuleService service, bool ownOnly)
{
    QStringList paths;
    switch (service) {
    case ModuleService::None:
        return paths;
    case ModuleService::ProcessStatus:
        for (const QString& module : pEnumProcessModules())
            paths.append(pGetModuleFileNameEx(module));
        break;
    case ModuleService::ToolHelp:
        for (const QString& module : loadedModules())
            paths.append(resolved(module));
        break;
    }
    // Different links can resolve to one file. The first occurrence stays, which preserves the
    // loader's order.
    paths.removeDuplicates();
    if (ownOnly) {
        const QString programLibraries = programLibraryDirectory();
        const QString program = resolved(programPath());
        // The program file is kept by its resolved path, even if it lies below a system library
        // directory.
        paths.removeIf([&](const QString& path) { return path != program && !isOwnModule(path, programLibraries); });
    }
    return paths;
}

QStringList missingLibraries(const LibraryFiles& tried)
{
    QStringList missing;
    // Each handle is judged by itself, so the list may hold neither name, one or both, Kerberos 4
    // first.
    if (!hKrb4Lib)
        missing.append(tried.krb4);
    if (!hKrb5Lib)
        missing.append(tried.krb5);
    return missing;
}

} // namespace tavro
