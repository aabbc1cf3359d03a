// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "interfaces/Krb4Api.h"
#include "interfaces/Krb5Extras.h"
#include "interfaces/TavroHelperApi.h"

#include <QString>
#include <QStringList>

#include <krb5/krb5.h>
#include <profile.h>

class QWidget;

/*
 * The program links none of the Kerberos libraries nor its own helper
 * libraries: it loads them by file name at start-up and fills these
 * process-wide function pointers by exported name. A null pointer means the
 * function, and with it its library, is not available.
 */

#define TAVRO_KRB5_FUNCTIONS(X)                                                                                        \
    X(krb5_cc_default_name)                                                                                            \
    X(krb5_cc_set_default_name)                                                                                        \
    X(krb5_get_default_config_files)                                                                                   \
    X(krb5_free_config_files)                                                                                          \
    X(krb5_free_context)                                                                                               \
    X(krb5_get_default_realm)                                                                                          \
    X(krb5_free_default_realm)                                                                                         \
    X(krb5_init_context)                                                                                               \
    X(krb5_cc_default)                                                                                                 \
    X(krb5_parse_name)                                                                                                 \
    X(krb5_free_principal)                                                                                             \
    X(krb5_cc_close)                                                                                                   \
    X(krb5_cc_get_principal)                                                                                           \
    X(krb5_build_principal)                                                                                            \
    X(krb5_c_random_make_octets)                                                                                       \
    X(krb5_get_init_creds_password)                                                                                    \
    X(krb5_free_cred_contents)                                                                                         \
    X(krb5_cc_resolve)                                                                                                 \
    X(krb5_unparse_name)                                                                                               \
    X(krb5_free_unparsed_name)

#define TAVRO_PROFILE_FUNCTIONS(X)                                                                                     \
    X(profile_release)                                                                                                 \
    X(profile_init)                                                                                                    \
    X(profile_flush)                                                                                                   \
    X(profile_rename_section)                                                                                          \
    X(profile_update_relation)                                                                                         \
    X(profile_clear_relation)                                                                                          \
    X(profile_add_relation)                                                                                            \
    X(profile_get_relation_names)                                                                                      \
    X(profile_get_subsection_names)                                                                                    \
    X(profile_get_values)                                                                                              \
    X(profile_free_list)                                                                                               \
    X(profile_abandon)                                                                                                 \
    X(profile_get_string)                                                                                              \
    X(profile_release_string)

#define TAVRO_DECLARE_C_SLOT(result, name, params) extern result(*p##name) params;
TAVRO_HELPER_FUNCTIONS(TAVRO_DECLARE_C_SLOT)
TAVRO_KRB4_FUNCTIONS(TAVRO_DECLARE_C_SLOT)
#undef TAVRO_DECLARE_C_SLOT

#define TAVRO_DECLARE_KRB_SLOT(name) extern decltype(&::name) p##name;
TAVRO_KRB5_FUNCTIONS(TAVRO_DECLARE_KRB_SLOT)
TAVRO_PROFILE_FUNCTIONS(TAVRO_DECLARE_KRB_SLOT)
#undef TAVRO_DECLARE_KRB_SLOT

/// The process-status service: the modules loaded into this process, read from the dynamic linker.
extern QStringList (*pEnumProcessModules)();
/// The full path of a loaded module.
extern QString (*pGetModuleFileNameEx)(const QString& module);

/// One entry of a binding table: where to store the address, and the exported name.
struct FuncBinding
{
    void** slot;
    const char* name;
};
/// A binding table, ended by an entry whose slot is null.
using FuncTable = const FuncBinding*;

extern const FuncBinding tavroFunctions[];
extern const FuncBinding krb4Functions[];
extern const FuncBinding krb5Functions[];
extern const FuncBinding profileFunctions[];

/// Module handles; null until loaded. hKrb4Lib and hKrb5Lib say whether that protocol is available.
extern void* hTavroLib;
extern void* hKrb4Lib;
extern void* hKrb5Lib;
extern void* hProfileLib;
/// The process-status service, always there on Linux (the dynamic linker keeps the module list).
extern void* hPsapiLib;
/// The tool-help service of old systems; never loaded here.
extern void* hToolhelpLib;
/// Logon-session support: set exactly when the setting "LogonSessionCache" names a cache.
extern void* hSecur32Lib;

/**
 * Loads `file` and fills the slots of `table` by name. Returns 1 when every
 * entry was bound, else 0. The out handle and index are optional. There are
 * no critical-error boxes to suppress on Linux, so that flag changes nothing.
 */
int BindLibraryFunctions(const char* file, FuncTable table, void** outHandle, int* outIndex, int releaseOnFailure,
                         int continueOnMissing, int suppressErrorBoxes);

/// Nulls every slot of the table, then drops one reference of the module if there is one.
void UnbindLibraryFunctions(FuncTable table, void* module);

/// The files start-up loads.
struct LibraryFiles
{
    QString helper;
    QString krb4;
    QString krb5;
    QString profile;

    /// libtavrow64.so and libostrel64.so from the program's library directory, MIT Kerberos by its soname.
    static LibraryFiles installed();
};

/**
 * Binds every library at start-up, with the messages of each failure (caption
 * "Error", owned by `owner`). Returns 1 to go on, 0 when the program must stop.
 * `logonSessionCache` is the setting that decides hSecur32Lib.
 */
int BindStartupLibraries(const LibraryFiles& files, const QString& logonSessionCache, QWidget* owner);

/// Frees every module that start-up loaded, in start-up order, and nulls the handles and slots.
void FreeStartupLibraries();
