// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/TicketOperations.h"

#include "helper/Krb5Support.h"
#include "platform/RegistryStore.h"

#include <QtDebug>

#include <ctime>

namespace tavro::helper {

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");

void warn(const char* what, krb5_context context, krb5_error_code code)
{
    qWarning("%s: %s", what, qPrintable(errorMessage(context, code)));
}

/// Whether the cache holds a ticket-granting ticket of its client's realm that has not expired.
bool holdsValidTgt(krb5_context context, krb5_ccache cache)
{
    Principal client(context);
    if (krb5_cc_get_principal(context, cache, client.out()) != 0)
        return false;
    krb5_cc_cursor cursor = nullptr;
    if (krb5_cc_start_seq_get(context, cache, &cursor) != 0)
        return false;
    krb5_timestamp now = 0;
    krb5_timeofday(context, &now);
    bool found = false;
    krb5_creds creds;
    while (!found && krb5_cc_next_cred(context, cache, &cursor, &creds) == 0) {
        found = isTicketGrantingService(context, creds.server, client.get()->realm) &&
                // Times are unsigned since MIT 1.15, so compare as such past 2038.
                static_cast<uint32_t>(creds.times.endtime) > static_cast<uint32_t>(now);
        krb5_free_cred_contents(context, &creds);
    }
    krb5_cc_end_seq_get(context, cache, &cursor);
    return found;
}

} // namespace

int renewTickets()
{
    ContextPtr context;
    krb5_error_code code = makeContext(context);
    if (code != 0) {
        warn("renewal: the Kerberos configuration cannot be read", nullptr, code);
        return 0;
    }
    krb5_context ctx = context.get();
    Cache cache(ctx);
    Principal client(ctx);
    if ((code = krb5_cc_default(ctx, cache.out())) != 0 ||
        (code = krb5_cc_get_principal(ctx, cache.get(), client.out())) != 0) {
        warn("renewal: no tickets to renew", ctx, code);
        return 0;
    }
    Credentials creds(ctx);
    // No service named: the library renews krbtgt/REALM@REALM of the client's realm.
    code = krb5_get_renewed_creds(ctx, creds.get(), client.get(), cache.get(), nullptr);
    if (code != 0) {
        warn("renewal failed", ctx, code);
        return 0;
    }
    if ((code = krb5_cc_initialize(ctx, cache.get(), client.get())) != 0 ||
        (code = krb5_cc_store_cred(ctx, cache.get(), creds.get())) != 0) {
        warn("renewal: the renewed ticket cannot be stored", ctx, code);
        return 0;
    }
    return 1;
}

int destroyTickets()
{
    ContextPtr context;
    krb5_error_code code = makeContext(context);
    if (code != 0)
        return code;
    Cache cache(context.get());
    if ((code = krb5_cc_default(context.get(), cache.out())) != 0)
        return code;
    code = krb5_cc_destroy(context.get(), cache.get());
    // krb5_cc_destroy closes the handle even when it fails.
    cache.release();
    return code;
}

QString logonSessionCacheName()
{
    return RegistryStore::currentUser()
        .stringValue(kSettingsKey, QStringLiteral("LogonSessionCache"))
        .value_or(QString());
}

bool logonSessionImportable()
{
    const QByteArray name = logonSessionCacheName().toLocal8Bit();
    if (name.isEmpty())
        return false;
    ContextPtr context;
    if (makeContext(context) != 0)
        return false;
    Cache logon(context.get());
    if (krb5_cc_resolve(context.get(), name.constData(), logon.out()) != 0)
        return false;
    return holdsValidTgt(context.get(), logon.get());
}

int importLogonSession()
{
    const QByteArray name = logonSessionCacheName().toLocal8Bit();
    if (name.isEmpty()) {
        qWarning("import: no logon-session cache is configured");
        return 0;
    }
    ContextPtr context;
    krb5_error_code code = makeContext(context);
    if (code != 0) {
        warn("import: the Kerberos configuration cannot be read", nullptr, code);
        return 0;
    }
    krb5_context ctx = context.get();
    Cache logon(ctx);
    Cache target(ctx);
    Principal client(ctx);
    if ((code = krb5_cc_resolve(ctx, name.constData(), logon.out())) != 0 ||
        (code = krb5_cc_get_principal(ctx, logon.get(), client.out())) != 0) {
        warn("import: the logon-session cache cannot be read", ctx, code);
        return 0;
    }
    // Expired tickets are not worth copying: they would only replace what the default cache holds.
    if (!holdsValidTgt(ctx, logon.get())) {
        qWarning("import: the logon-session cache holds no valid ticket-granting ticket");
        return 0;
    }
    if ((code = krb5_cc_default(ctx, target.out())) != 0) {
        warn("import: the default cache cannot be opened", ctx, code);
        return 0;
    }
    // Copying a cache onto itself would first empty it.
    if (logon.fullName() == target.fullName())
        return 1;
    if ((code = krb5_cc_initialize(ctx, target.get(), client.get())) != 0 ||
        (code = krb5_cc_copy_creds(ctx, logon.get(), target.get())) != 0) {
        warn("import: the tickets cannot be copied", ctx, code);
        return 0;
    }
    return 1;
}

} // namespace tavro::helper
