// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/LibraryBinding.h"

#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/SharedLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>

// The function slots, the tables that describe them and the code that fills them all come from the
// same name lists, so a function added to a list gets its slot and its table entry together. Slots
// start null. BindStartupLibraries loads the libraries and fills the slots through
// BindLibraryFunctions; FreeStartupLibraries nulls them again. Callers test a slot or a library
// handle before they use the functions behind it.
#define TAVRO_DEFINE_C_SLOT(result, name, params) result(*p##name) params = nullptr;
TAVRO_HELPER_FUNCTIONS(TAVRO_DEFINE_C_SLOT)
TAVRO_KRB4_FUNCTIONS(TAVRO_DEFINE_C_SLOT)
#undef TAVRO_DEFINE_C_SLOT

#define TAVRO_DEFINE_KRB_SLOT(name) decltype(&::name) p##name = nullptr;
TAVRO_KRB5_FUNCTIONS(TAVRO_DEFINE_KRB_SLOT)
TAVRO_PROFILE_FUNCTIONS(TAVRO_DEFINE_KRB_SLOT)
#undef TAVRO_DEFINE_KRB_SLOT

QStringList (*pEnumProcessModules)() = nullptr;
QString (*pGetModuleFileNameEx)(const QString& module) = nullptr;

// POSIX lets a function pointer travel through void*, which dlsym relies on too.
#define TAVRO_C_ENTRY(result, name, params) {reinterpret_cast<void**>(&p##name), #name},
// For krb5_cc_close this makes the pair of the address of pkrb5_cc_close and the string
// "krb5_cc_close", the name looked up in the library.
#define TAVRO_KRB_ENTRY(name) {reinterpret_cast<void**>(&p##name), #name},

// The closing null entry is what ends the loops over a table, as no length is passed along.
const FuncBinding tavroFunctions[] = {TAVRO_HELPER_FUNCTIONS(TAVRO_C_ENTRY){nullptr, nullptr}};
const FuncBinding krb4Functions[] = {TAVRO_KRB4_FUNCTIONS(TAVRO_C_ENTRY){nullptr, nullptr}};
const FuncBinding krb5Functions[] = {TAVRO_KRB5_FUNCTIONS(TAVRO_KRB_ENTRY){nullptr, nullptr}};
const FuncBinding profileFunctions[] = {TAVRO_PROFILE_FUNCTIONS(TAVRO_KRB_ENTRY){nullptr, nullptr}};

#undef TAVRO_C_ENTRY
#undef TAVRO_KRB_ENTRY

// These hold start-up's own references. BindLibraryFunctions loads the same files again and takes
// a second reference to each, so giving a library up entirely means dropping both.
void* hTavroLib = nullptr;
void* hKrb4Lib = nullptr;
void* hKrb5Lib = nullptr;
void* hProfileLib = nullptr;
void* hPsapiLib = nullptr;
void* hToolhelpLib = nullptr;
void* hSecur32Lib = nullptr;

namespace {

void clearSlots(FuncTable table)
{
    for (const FuncBinding* entry = table; entry->slot; ++entry)
        *entry->slot = nullptr;
}

/// Loads a library; why one cannot be loaded goes to standard error, where a user can see it.
void* loadReporting(const QString& file)
{
    QString why;
    void* handle = tavro::loadLibrary(file, &why);
    if (!handle)
        qWarning("Tavro: cannot load %s: %s", qPrintable(file), qPrintable(why));
    return handle;
}

// The canonical path is empty for a module with no file on disk, such as the kernel's
// linux-vdso.so.1; the name is then returned unchanged.
QString moduleFileName(const QString& module)
{
    const QString canonical = QFileInfo(module).canonicalFilePath();
    return canonical.isEmpty() ? module : canonical;
}

void showBindingError(const QString& text, QWidget* owner)
{
    tavro::showMessage(text, QStringLiteral("Error"), tavro::MessageIcon::Error, tavro::MessageButtons::Ok, owner);
}

QString disabledMessage(const QString& file, const char* protocol)
{
    return QStringLiteral("Unexpected error while loading %1.\n%2 functionality will be disabled.\n")
        .arg(QFileInfo(file).fileName(), QLatin1String(protocol));
}

} // namespace

// With releaseOnFailure set and continueOnMissing clear, the table ends up completely filled or
// completely null. With continueOnMissing set, the remaining entries are still tried and the
// module stays loaded, yet one missing name makes the result 0. So 0 alone doesn't tell that the
// library is gone.
int BindLibraryFunctions(const char* file, FuncTable table, void** outHandle, int* outIndex, int releaseOnFailure,
                         int continueOnMissing, int /*suppressErrorBoxes*/)
{
    if (outHandle)
        *outHandle = nullptr;
    if (outIndex)
        *outIndex = -1;
    // Done before loading, so that a failed load leaves no addresses from an earlier binding.
    clearSlots(table);

    void* module = tavro::loadLibrary(QFile::decodeName(file));
    if (!module)
        return 0;

    bool failed = false;
    int lastBound = -1;
    for (int index = 0; table[index].slot; ++index) {
        void* address = tavro::findSymbol(module, table[index].name);
        if (address) {
            *table[index].slot = address;
            lastBound = index;
            continue;
        }
        qWarning("Tavro: %s lacks %s", file, table[index].name);
        failed = true;
        if (!continueOnMissing)
            break;
    }
    // The index of the last entry that was bound, not a count. If entry 3 is missing, the search
    // stops with 2; when it continues and entry 4 is found, the index is at least 4. It stays -1
    // when nothing was bound.
    if (outIndex)
        *outIndex = lastBound;

    // continueOnMissing outweighs releaseOnFailure. A caller that passes no outHandle isn't given
    // the reference kept here.
    if (!failed || !releaseOnFailure || continueOnMissing) {
        if (outHandle)
            *outHandle = module;
        return failed ? 0 : 1;
    }
    clearSlots(table);
    tavro::freeLibrary(module);
    return 0;
}

// The slots are nulled first, so that none points into a library that may be unmapped by the
// release.
void UnbindLibraryFunctions(FuncTable table, void* module)
{
    clearSlots(table);
    tavro::freeLibrary(module);
}

// Both Kerberos 5 entries name the same library, which is loaded and bound once for the krb5
// functions and once for the profile functions.
LibraryFiles LibraryFiles::installed()
{
    const QString directory = tavro::programLibraryDirectory();
    return LibraryFiles{directory + QStringLiteral("/libtavrow64.so"), directory + QStringLiteral("/libostrel64.so"),
                        QStringLiteral("libkrb5.so.3"), QStringLiteral("libkrb5.so.3")};
}

// The helper library is required, and its failure is the one that returns 0. Kerberos 4 may fail
// alone. Kerberos 5 needs its profile functions, so losing either part disables both.
int BindStartupLibraries(const LibraryFiles& files, const QString& logonSessionCache, QWidget* owner)
{
    hTavroLib = loadReporting(files.helper);
    hKrb4Lib = loadReporting(files.krb4);
    hKrb5Lib = loadReporting(files.krb5);
    hProfileLib = loadReporting(files.profile);

    if (!hTavroLib) {
        showBindingError(QStringLiteral("Couldn't load the Tavro DLL or one of its dependents."), owner);
        return 0;
    }
    const QByteArray helper = QFile::encodeName(files.helper);
    if (!BindLibraryFunctions(helper.constData(), tavroFunctions, nullptr, nullptr, 1, 0, 0)) {
        showBindingError(QStringLiteral("Functions within the Tavro DLL didn't load properly!"), owner);
        return 0;
    }

    // A library that did not load is skipped without a message box, since loadReporting has
    // already logged the reason. A box appears when it loaded but lacks a function.
    if (hKrb4Lib) {
        const QByteArray krb4 = QFile::encodeName(files.krb4);
        if (!BindLibraryFunctions(krb4.constData(), krb4Functions, nullptr, nullptr, 1, 0, 0)) {
            showBindingError(disabledMessage(files.krb4, "Kerberos 4"), owner);
            tavro::freeLibrary(hKrb4Lib);
            // Code elsewhere, such as GetKrbConPath, takes a non-null handle to mean that the
            // protocol can be used, so the handle must not outlast the failed binding.
            hKrb4Lib = nullptr;
        }
    }

    if (hKrb5Lib) {
        const QByteArray krb5 = QFile::encodeName(files.krb5);
        if (!BindLibraryFunctions(krb5.constData(), krb5Functions, nullptr, nullptr, 1, 0, 0)) {
            showBindingError(disabledMessage(files.krb5, "Kerberos 5"), owner);
            tavro::freeLibrary(hKrb5Lib);
            hKrb5Lib = nullptr;
        } else {
            const QByteArray profile = QFile::encodeName(files.profile);
            if (!hProfileLib ||
                !BindLibraryFunctions(profile.constData(), profileFunctions, nullptr, nullptr, 1, 0, 0)) {
                showBindingError(disabledMessage(files.profile, "Kerberos 5"), owner);
                tavro::freeLibrary(hProfileLib);
                hProfileLib = nullptr;
                // The krb5 functions were bound successfully just before, so two references are
                // dropped: the binding's here, along with its slots, and start-up's own on the
                // next line.
                UnbindLibraryFunctions(krb5Functions, hKrb5Lib);
                tavro::freeLibrary(hKrb5Lib);
                hKrb5Lib = nullptr;
            }
        }
    }

    // The process-status service is the dynamic linker's module list, which every Linux process has; the
    // tool-help branch of older systems has no counterpart. The handle is a reference to the program itself.
    if (hToolhelpLib) {
        tavro::freeLibrary(hToolhelpLib);
        hToolhelpLib = nullptr;
    }
    hPsapiLib = ::dlopen(nullptr, RTLD_NOW);
    pEnumProcessModules = &tavro::loadedModules;
    pGetModuleFileNameEx = &moduleFileName;
    // Like hPsapiLib, this is a handle to the program itself; being non-null is what signals
    // logon-session support.
    if (!logonSessionCache.isEmpty())
        hSecur32Lib = ::dlopen(nullptr, RTLD_NOW);
    return 1;
}

void FreeStartupLibraries()
{
    // Handles that are null, whether never loaded or given up during start-up, are passed over, so
    // this also works after a partial start and when called twice.
    for (void** handle : {&hTavroLib, &hKrb4Lib, &hKrb5Lib, &hProfileLib, &hPsapiLib, &hToolhelpLib, &hSecur32Lib}) {
        if (*handle) {
            tavro::freeLibrary(*handle);
            *handle = nullptr;
        }
    }
    // The bindings' own references stay until the process ends, so the slots would still work; null them
    // anyway so that nothing calls into a library the program has let go of.
    for (FuncTable table : {tavroFunctions, krb4Functions, krb5Functions, profileFunctions})
        clearSlots(table);
    pEnumProcessModules = nullptr;
    pGetModuleFileNameEx = nullptr;
}
