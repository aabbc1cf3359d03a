// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/TicketOperations.h"

#include "helper/CacheStore.h"
#include "helper/Krb5Support.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QDateTime>

namespace tavro::helper {

namespace {

// Renews, destroys and imports the tickets of the default credentials cache. Renewal and import
// take the same path: open a cache, copy it into a snapshot, judge the state that the read
// returned, and only then hand a finished cache to replace on the default one. Until that last
// step the default cache is only read, so an earlier failure leaves its tickets as they were.
// Failures come back as a result value plus a translated reason.
const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");

// Gives the free functions here a tr() with its own translation context, since they belong to no
// QObject class.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(tavro::helper::TicketOperations)
};

// Shown in local time. The cast reads the signed 32-bit time as unsigned: the second after 2^31 -
// 1 is stored as -2147483648 and must show as 2038, not as 1901.
QString timeText(krb5_timestamp time)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(time)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString fromLocal(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

// The time as the Kerberos library sees it, including a clock offset kept in the context, so that
// it compares properly with ticket times.
krb5_timestamp now(krb5_context context)
{
    krb5_timestamp time = 0;
    krb5_timeofday(context, &time);
    return time;
}

/// Sets the reason and gives the failure result.
template <typename Result> Result failWith(QString* why, const QString& reason, Result result)
{
    // Callers may pass null when they need only the result; the reason is then dropped.
    if (why)
        *why = reason;
    return result;
}

bool openContext(ContextPtr& context, QString* why)
{
    // A failed makeContext leaves no context to ask for the message, hence the null argument.
    if (const krb5_error_code code = makeContext(context)) {
        if (why)
            *why = Texts::tr("The Kerberos configuration cannot be read: %1").arg(errorMessage(nullptr, code));
        return false;
    }
    return true;
}

/// The logon-session cache and a copy of what it holds, when that is worth importing; else null and why not.
std::unique_ptr<CacheStore> openLogonSession(krb5_context context, Cache* snapshot, QString* why)
{
    const QByteArray name = logonSessionCacheName().toLocal8Bit();
    // Result is named outright here because a bare nullptr would be deduced as its own type, not
    // as the store pointer.
    if (name.isEmpty())
        return failWith<std::unique_ptr<CacheStore>>(
            why, Texts::tr("No logon-session cache is set (the setting \"LogonSessionCache\")."), nullptr);
    QString problem;
    std::unique_ptr<CacheStore> logon = CacheStore::open(context, CacheStore::Role::LogonSession, name, &problem);
    if (!logon)
        return failWith<std::unique_ptr<CacheStore>>(why, problem, nullptr);
    // A null snapshot, as logonSessionImportable passes, asks for the state alone.
    const CacheState state = logon->read(snapshot);
    QString reason;
    // The order matters: the client, the ticket and its times are looked at only after the two
    // kinds without usable content are ruled out. The first test that fails supplies the reason.
    if (state.kind == CacheState::Kind::Absent)
        reason = Texts::tr("The logon-session cache %1 holds no tickets: %2").arg(logon->displayName(), state.problem);
    else if (state.kind == CacheState::Kind::Unreadable)
        reason = state.problem;
    else if (!state.hasTgt)
        reason = Texts::tr("The logon-session cache %1 holds no ticket-granting ticket of %2.")
                     .arg(logon->displayName(), fromLocal(state.client));
    // Expired tickets are not worth copying: they would only replace what the default cache holds.
    else if (static_cast<uint32_t>(state.tgtTimes.endtime) <= static_cast<uint32_t>(now(context)))
        reason = Texts::tr("The ticket-granting ticket of %1 in the logon-session cache %2 expired at %3.")
                     .arg(fromLocal(state.client), logon->displayName(), timeText(state.tgtTimes.endtime));
    // An empty reason means that no test failed, so the reason doubles as the verdict.
    if (!reason.isEmpty())
        return failWith<std::unique_ptr<CacheStore>>(why, reason, nullptr);
    return logon;
}

} // namespace

int renewTickets(QString* why)
{
    ContextPtr context;
    if (!openContext(context, why))
        return 0;
    krb5_context ctx = context.get();
    QString problem;
    const std::unique_ptr<CacheStore> cache = CacheStore::open(ctx, CacheStore::Role::Default, {}, &problem);
    if (!cache)
        return failWith(why, problem, 0);

    // The renewal works on a copy of what it checked, and stores only if the cache still holds that.
    Cache snapshot(ctx);
    // This state serves twice: the checks below judge it, and replace later compares the cache
    // with it.
    const CacheState state = cache->read(&snapshot);
    const QString client = fromLocal(state.client);
    // Taken once, so that both expiry checks use the same moment. Unsigned, like the ticket times
    // it is compared with, so the order still holds past 2^31.
    const uint32_t time = static_cast<uint32_t>(now(ctx));
    if (state.kind == CacheState::Kind::Absent)
        return failWith(why, Texts::tr("There are no tickets to renew: %1").arg(state.problem), 0);
    if (state.kind == CacheState::Kind::Unreadable)
        return failWith(why, state.problem, 0);
    if (!state.hasTgt)
        return failWith(why,
                        Texts::tr("The credentials cache %1 holds no ticket-granting ticket of %2.")
                            .arg(cache->displayName(), client),
                        0);
    // A renew_till of 0 is caught here; the next check would otherwise report a renewable life
    // that ended in 1970.
    if (!(state.tgtFlags & TKT_FLG_RENEWABLE) || state.tgtTimes.renew_till == 0)
        return failWith(why, Texts::tr("The tickets of %1 are not renewable.").arg(client), 0);
    // Tested before the end time, so when both have passed the user reads that renewal is over. A
    // limit equal to the current second already counts as passed.
    if (static_cast<uint32_t>(state.tgtTimes.renew_till) <= time)
        return failWith(why,
                        Texts::tr("The tickets of %1 can no longer be renewed: their renewable life ended at %2.")
                            .arg(client, timeText(state.tgtTimes.renew_till)),
                        0);
    // A ticket can be past its end while its renewable life still runs, for example ended an hour
    // ago but renewable for a week; it is refused here without asking the KDC.
    if (static_cast<uint32_t>(state.tgtTimes.endtime) <= time)
        return failWith(why,
                        Texts::tr("The tickets of %1 expired at %2; expired tickets cannot be renewed.")
                            .arg(client, timeText(state.tgtTimes.endtime)),
                        0);

    Principal principal(ctx);
    Credentials creds(ctx);
    // The principal comes from the snapshot, not from the live cache, so it matches the ticket
    // being renewed even if the cache changes meanwhile.
    krb5_error_code code = krb5_cc_get_principal(ctx, snapshot.get(), principal.out());
    // No service named: the library renews krbtgt/REALM@REALM of the client's realm.
    if (code == 0)
        code = krb5_get_renewed_creds(ctx, creds.get(), principal.get(), snapshot.get(), nullptr);
    if (code != 0)
        return failWith(
            why, Texts::tr("The KDC did not renew the tickets of %1: %2").arg(client, errorMessage(ctx, code)), 0);
    // The renewed ticket is first put into a private memory cache, because replace takes a whole
    // cache. The chain stops at the first failure and leaves its code for the message.
    // Initializing must precede storing, as it sets the cache's principal.
    Cache renewed(ctx);
    if ((code = krb5_cc_new_unique(ctx, "MEMORY", nullptr, renewed.out())) != 0 ||
        (code = krb5_cc_initialize(ctx, renewed.get(), principal.get())) != 0 ||
        (code = krb5_cc_store_cred(ctx, renewed.get(), creds.get())) != 0)
        return failWith(
            why, Texts::tr("The renewed tickets of %1 were not stored: %2").arg(client, errorMessage(ctx, code)), 0);
    // Passing the state read at the start, with true, makes the replacement depend on the cache
    // still holding those tickets.
    const StoreResult stored = cache->replace(renewed.get(), state, true);
    if (!stored.succeeded())
        return failWith(why, Texts::tr("The renewed tickets of %1 were not stored: %2").arg(client, stored.reason), 0);
    return 1;
}

int destroyTickets(QString* why)
{
    ContextPtr context;
    // Calls makeContext directly instead of openContext, because the error code itself is this
    // function's result; here 0 means success, unlike in renewTickets and importLogonSession.
    krb5_error_code code = makeContext(context);
    if (code != 0)
        return failWith(
            why, Texts::tr("The Kerberos configuration cannot be read: %1").arg(errorMessage(nullptr, code)), code);
    QString problem;
    // The last argument brings back the error code of a failed open, which is returned along with
    // the text.
    const std::unique_ptr<CacheStore> cache =
        CacheStore::open(context.get(), CacheStore::Role::Default, {}, &problem, &code);
    if (!cache)
        return failWith(why, problem, code);
    if ((code = cache->destroy(&problem)) != 0)
        return failWith(why, Texts::tr("The tickets in %1 cannot be destroyed: %2").arg(cache->displayName(), problem),
                        code);
    return 0;
}

QString logonSessionCacheName()
{
    // A missing value becomes an empty string, which openLogonSession reports as no cache being
    // set.
    return RegistryStore::currentUser()
        .stringValue(kSettingsKey, QStringLiteral("LogonSessionCache"))
        .value_or(QString());
}

bool logonSessionImportable(QString* why)
{
    ContextPtr context;
    if (!openContext(context, why))
        return false;
    // Runs the same checks as the import but copies nothing; the opened store is released on
    // return.
    return openLogonSession(context.get(), nullptr, why) != nullptr;
}

int importLogonSession(QString* why)
{
    ContextPtr context;
    if (!openContext(context, why))
        return 0;
    krb5_context ctx = context.get();
    Cache snapshot(ctx);
    // The tickets are copied into the snapshot during the check, so what gets imported is exactly
    // what was judged. On failure openLogonSession has already set the reason.
    const std::unique_ptr<CacheStore> logon = openLogonSession(ctx, &snapshot, why);
    if (!logon)
        return 0;
    QString problem;
    const std::unique_ptr<CacheStore> target = CacheStore::open(ctx, CacheStore::Role::Default, {}, &problem);
    if (!target)
        return failWith(why, problem, 0);
    // Whatever the two names look like, copying a cache onto itself changes nothing.
    if (target->sameCacheAs(*logon))
        return 1;
    // The target is read right before the replacement and its state passed on unjudged: unlike a
    // renewal, an import does not require the default cache to hold tickets.
    const StoreResult stored = target->replace(snapshot.get(), target->read());
    if (!stored.succeeded())
        return failWith(
            why, Texts::tr("The tickets of %1 were not imported: %2").arg(logon->displayName(), stored.reason), 0);
    return 1;
}

} // namespace tavro::helper
