// SPDX-License-Identifier: GPL-2.0-or-later
// The C names of libtavrow64.so. Each one only hands over to tavro::helper; including the interface
// header makes the compiler check every definition against the prototype the program binds.
#include "interfaces/TavroHelperApi.h"

#include "helper/Defaults.h"
#include "helper/HelperDialogs.h"
#include "helper/TicketListing.h"
#include "helper/TicketOperations.h"
#include "helper/TimeSync.h"
#include "platform/RegistryStore.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

using tavro::helper::Default;
using tavro::helper::Defaults;

// Gives the helper library a plain C interface, turning C arguments and results into the types the
// helper code uses and back. Ticket operations such as renewal deliver a status and a reason;
// reporting() returns the status and sends the reason to a logging category, since these C
// signatures have no place for text. The stored defaults get their getters and setters from one
// macro. The lock file setting stands apart: it is read from the machine-wide store and its setter
// refuses.
#define TAVRO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

Q_LOGGING_CATEGORY(lcReason, TAVRO_HELPER_REASON_CATEGORY)

/// Hands the reason of a failed call (the operations set one only then) to whoever collects them: the program.
int reporting(int result, const QString& reason)
{
    if (!reason.isEmpty())
        qCWarning(lcReason).noquote() << reason;
    return result;
}

} // namespace

TAVRO_EXPORT int not_an_API_TavroKRB4GetTickets(TicketInfo* info, TicketList** list)
{
    return tavro::helper::listKerberos4Tickets(info, list);
}

TAVRO_EXPORT int not_an_API_TavroKRB5GetTickets(TicketInfo* info, TicketList** list, krb5_context* context)
{
    return tavro::helper::listKerberos5Tickets(info, list, context);
}

// There is no AFS on this platform: no tokens, ever.
TAVRO_EXPORT int not_an_API_TavroAFSGetToken(TicketInfo* info, TicketList** list, const char*)
{
    // The outputs are cleared although the call fails, so a caller that overlooks ENOSYS finds a
    // zeroed record and a null list instead of leftovers. Either pointer may be null.
    if (info)
        std::memset(info, 0, sizeof *info);
    if (list)
        *list = nullptr;
    return ENOSYS;
}

TAVRO_EXPORT int not_an_API_TavroFreeTicketList(TicketList** list)
{
    tavro::helper::freeTicketList(list);
    return 0;
}

// The buffer must hold TAVRO_TIMEHOST_SIZE bytes. At most one byte less is copied, which leaves
// room for the terminating zero; a longer name is cut and the call still returns 0. A null
// valueName is passed on as a null QString.
TAVRO_EXPORT int not_an_API_TavroGetTimeServerName(char* buffer, const char* valueName)
{
    if (!buffer)
        return -1;
    const QByteArray name =
        tavro::helper::timeServerName(valueName ? QString::fromLatin1(valueName) : QString()).toLocal8Bit();
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(name.size()), TAVRO_TIMEHOST_SIZE - 1);
    std::memcpy(buffer, name.constData(), size);
    buffer[size] = '\0';
    return 0;
}

TAVRO_EXPORT int Tavro_kdestroy(void)
{
    QString why;
    const int result = tavro::helper::destroyTickets(&why);
    return reporting(result, why);
}

TAVRO_EXPORT int Tavro_changepwd_dlg(void* window, KinitDialogInfo* info)
{
    return Tavro_changepwd_dlg_ex(window, info);
}

TAVRO_EXPORT int Tavro_changepwd_dlg_ex(void* window, KinitDialogInfo* info)
{
    return tavro::helper::runChangePasswordDialog(window, info);
}

TAVRO_EXPORT int Tavro_kinit_dlg(void* window, KinitDialogInfo* info)
{
    return Tavro_kinit_dlg_ex(window, info);
}

TAVRO_EXPORT int Tavro_kinit_dlg_ex(void* window, KinitDialogInfo* info)
{
    return tavro::helper::runKinitDialog(window, info);
}

TAVRO_EXPORT int Tavro_timesync(int interactive)
{
    return tavro::helper::synchronizeClock(interactive != 0);
}

// The first argument becomes part of the C names, the second picks the enumerator: (lifetime,
// Lifetime) makes Tavro_get_default_lifetime and Tavro_set_default_lifetime. The setter writes the
// store while the getter gives the value in force, so with LIFETIME=60 in the environment a
// successful set of 600 is still followed by a get of 60.
#define TAVRO_DEFINE_DEFAULT(name, which)                                                                              \
    TAVRO_EXPORT uint32_t Tavro_get_default_##name(void)                                                               \
    {                                                                                                                  \
        return Defaults::get(Default::which);                                                                          \
    }                                                                                                                  \
    TAVRO_EXPORT int Tavro_set_default_##name(uint32_t value)                                                          \
    {                                                                                                                  \
        return Defaults::set(Default::which, value) ? 0 : -1;                                                          \
    }

// Each enumerator of Default has its pair here. The lower-case names are what callers bind to, so
// renaming one breaks them, whereas an enumerator can be renamed freely.
TAVRO_DEFINE_DEFAULT(lifetime, Lifetime)
TAVRO_DEFINE_DEFAULT(renew_till, RenewTill)
TAVRO_DEFINE_DEFAULT(forwardable, Forwardable)
TAVRO_DEFINE_DEFAULT(noaddresses, NoAddresses)
TAVRO_DEFINE_DEFAULT(proxiable, Proxiable)
TAVRO_DEFINE_DEFAULT(publicip, PublicIp)
TAVRO_DEFINE_DEFAULT(use_krb4, UseKrb4)
TAVRO_DEFINE_DEFAULT(life_min, LifeMin)
TAVRO_DEFINE_DEFAULT(life_max, LifeMax)
TAVRO_DEFINE_DEFAULT(renew_min, RenewMin)
TAVRO_DEFINE_DEFAULT(renew_max, RenewMax)
TAVRO_DEFINE_DEFAULT(renewable, Renewable)
TAVRO_DEFINE_DEFAULT(uppercaserealm, UpperCaseRealm)
TAVRO_DEFINE_DEFAULT(mslsa_import, MslsaImport)
TAVRO_DEFINE_DEFAULT(preserve_kinit_settings, PreserveKinitSettings)

TAVRO_EXPORT uint32_t Tavro_get_lock_file_locations(void)
{
    // A missing value reads as 0, the same as a stored 0. This lies outside the defaults' key, so
    // Tavro_reset_defaults() does not touch it.
    return tavro::RegistryStore::localMachine()
        .dwordValue(QStringLiteral("Software\\Vexa\\TicketHelper"), QStringLiteral("LockFileLocations"))
        .value_or(0);
}

// The lock is the administrator's decision and lives in the machine-wide store, which this library only
// reads: a user cannot lift it (or set it) from here.
TAVRO_EXPORT int Tavro_set_lock_file_locations(uint32_t)
{
    // The same failure value as the generated setters give, whatever is passed in.
    return -1;
}

TAVRO_EXPORT int Tavro_import(void)
{
    QString why;
    const int result = tavro::helper::importLogonSession(&why);
    return reporting(result, why);
}

// Turns the yes or no into 1 or 0; with a 0, the logged reason is what tells the caller why.
TAVRO_EXPORT int Tavro_importable(void)
{
    QString why;
    const int result = tavro::helper::logonSessionImportable(&why) ? 1 : 0;
    return reporting(result, why);
}

TAVRO_EXPORT int Tavro_renew(void)
{
    QString why;
    const int result = tavro::helper::renewTickets(&why);
    return reporting(result, why);
}

// A -1 can mean a partial reset, because the deletion goes on past a failure. Environment
// overrides stay in force either way.
TAVRO_EXPORT int Tavro_reset_defaults(void)
{
    return Defaults::reset() ? 0 : -1;
}
