// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/LibraryBinding.h"

#include <QString>
#include <QStringList>

// What the About box lists: the modules loaded into the process and the libraries start-up could not load.
namespace tavro {

/// The services that list the process's modules, as the library binding left them.
enum class ModuleService {
    None,          ///< neither: the module views stay as they are
    ProcessStatus, ///< hPsapiLib: the dynamic linker's list through the bound functions
    ToolHelp,      ///< only hToolhelpLib: the dynamic linker's list read directly
};

/// The service the binding kept: the process-status service when hPsapiLib is set, else the tool-help service
/// when hToolhelpLib is, else none.
ModuleService availableModuleService();

/**
 * Whether a loaded module belongs to the program rather than to the system. The system's modules are the
 * loader's own, which have no file (the kernel's virtual library), and whatever lies in a system library
 * directory (/lib, /lib32, /lib64, /libx32 and the same under /usr, with every folder below them, such as
 * /usr/lib/x86_64-linux-gnu and the dynamic loader in it). Paths are compared with their symbolic links
 * resolved, which on a merged /usr turns /lib/x86_64-linux-gnu/libc.so.6 into /usr/lib/x86_64-linux-gnu/...
 * The program's own library directory (`programLibraries`) is the program's even where it lies below a
 * system directory, as with an installation under /usr.
 */
bool isOwnModule(const QString& path, const QString& programLibraries);

/**
 * The full paths of the modules loaded into the process, through `service`, in the loader's order; with
 * `ownOnly` only those isOwnModule() accepts. Empty with no service. A module without a file keeps the name
 * the loader gives it.
 */
QStringList loadedModulePaths(ModuleService service, bool ownOnly);

/// The libraries of `tried` that start-up did not load: the Kerberos 4 library when hKrb4Lib is null and the
/// Kerberos 5 library when hKrb5Lib is, each as start-up named it to the loader.
QStringList missingLibraries(const LibraryFiles& tried);

} // namespace tavro
