// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/Krb5Support.h"

#include "interfaces/Krb5Extras.h"
#include "platform/KerberosLocations.h"
#include "platform/WindowThread.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <profile.h>

#include <cstring>

namespace tavro::helper {

// The caller ends up with either a context that is fully set up or a null one, never one that
// lacks the user's default cache.
krb5_error_code makeContext(ContextPtr& context)
{
    krb5_context raw = nullptr;
    const krb5_error_code code = krb5_init_context(&raw);
    if (code != 0) {
        // krb5_init_context hands back no context on failure, but be sure.
        if (raw)
            krb5_free_context(raw);
        context.reset();
        return code;
    }
    // Ownership passes to the caller's pointer before the next step can fail, so a reset is all
    // the clean-up that step needs.
    context.reset(raw);
    if (const krb5_error_code cacheCode = useStoredDefaultCache(raw)) {
        context.reset();
        return cacheCode;
    }
    return 0;
}

// An empty name means there is nothing to impose: the context keeps the library's own default
// cache and the call counts as a success.
krb5_error_code useStoredDefaultCache(krb5_context context)
{
    const QByteArray name = storedDefaultCacheName();
    return name.isEmpty() ? 0 : krb5_cc_set_default_name(context, name.constData());
}

QString errorMessage(krb5_context context, krb5_error_code code)
{
    // MIT falls back to the plain error table when there is no context.
    const char* text = krb5_get_error_message(context, code);
    QString message = text ? QString::fromLocal8Bit(text) : QStringLiteral("error %1").arg(code);
    // The text belongs to the library, so it is released only after the QString has taken its
    // copy.
    krb5_free_error_message(context, text);
    return message;
}

QString requestErrorMessage(krb5_context context, krb5_error_code code)
{
    const QString message = errorMessage(context, code);
    // The library's message is kept in brackets, for example "Password incorrect
    // (Preauthentication failed)".
    if (code == KRB5KDC_ERR_PREAUTH_FAILED || code == KRB5KRB_AP_ERR_BAD_INTEGRITY)
        return QStringLiteral("Password incorrect (%1)").arg(message);
    return message;
}

QString openRequestContext(ContextPtr& context)
{
    const auto unusable = [](const QString& why) {
        return QCoreApplication::translate("tavro::helper", "The Kerberos configuration cannot be read: %1").arg(why);
    };
    // makeContext leaves the context null on failure, so the message is looked up without one.
    if (const krb5_error_code code = makeContext(context))
        return unusable(errorMessage(nullptr, code));
    char** files = nullptr;
    // If the library cannot name its files there is nothing to check, and the context stays open
    // for the request.
    if (krb5_get_default_config_files(&files) != 0 || !files)
        return {};
    QStringList names;
    // One existing file is enough. With two configured paths of which only the second exists, the
    // request goes ahead; the error is for the case where none exists, and then names them all. A
    // directory does not count as a file.
    bool found = false;
    for (char** file = files; *file; ++file) {
        names << QString::fromLocal8Bit(*file);
        found = found || QFileInfo(names.last()).isFile();
    }
    krb5_free_config_files(files);
    if (found || names.isEmpty())
        return {};
    // Closes the context that did open, so that a returned message always goes with a null
    // context.
    context.reset();
    return unusable(QStringLiteral("%1 does not exist").arg(names.join(QStringLiteral(", "))));
}

std::string Cache::fullName() const
{
    if (!m_cache)
        return {};
    const char* type = krb5_cc_get_type(m_context, m_cache);
    const char* name = krb5_cc_get_name(m_context, m_cache);
    // Type "FILE" and name "/tmp/krb5cc_1000" give "FILE:/tmp/krb5cc_1000".
    return std::string(type ? type : "") + ':' + (name ? name : "");
}

std::string Principal::name() const
{
    if (!m_principal)
        return {};
    char* text = nullptr;
    if (krb5_unparse_name(m_context, m_principal, &text) != 0)
        return {};
    std::string result(text);
    krb5_free_unparsed_name(m_context, text);
    return result;
}

bool isTicketGrantingService(krb5_context context, krb5_const_principal server, const krb5_data& realm)
{
    (void)context;
    if (!server || server->length != 2)
        return false;
    const krb5_data& service = server->data[0];
    const krb5_data& instance = server->data[1];
    return service.length == 6 && std::memcmp(service.data, "krbtgt", 6) == 0 && instance.length == realm.length &&
           std::memcmp(instance.data, realm.data, realm.length) == 0 && server->realm.length == realm.length &&
           std::memcmp(server->realm.data, realm.data, realm.length) == 0;
}

QStringList configuredRealms(krb5_context context, QString* defaultRealm)
{
    QStringList realms;
    if (defaultRealm)
        defaultRealm->clear();
    profile_t profile = nullptr;
    if (krb5_get_profile(context, &profile) == 0) {
        const char* section[] = {"realms", nullptr};
        char** names = nullptr;
        if (profile_get_subsection_names(profile, section, &names) == 0 && names) {
            for (char** name = names; *name; ++name) {
                const QString realm = QString::fromLocal8Bit(*name);
                // A realm can turn up more than once in the profile; it keeps its first position.
                if (!realms.contains(realm))
                    realms << realm;
            }
            profile_free_list(names);
        }
        // What krb5_get_default_realm answers first, without its DNS fallback.
        char* configured = nullptr;
        // The default passed to profile_get_string is null, so a missing entry is a success with a
        // null string, which is why the pointer is tested as well.
        if (defaultRealm &&
            profile_get_string(profile, "libdefaults", "default_realm", nullptr, nullptr, &configured) == 0 &&
            configured) {
            *defaultRealm = QString::fromLocal8Bit(configured).trimmed();
            profile_release_string(configured);
        }
        profile_release(profile);
    }
    return realms;
}

// Builds its own context, so a worker thread shares none with the window thread. Each failure
// gives the same empty text as having no default realm.
QString lookUpDefaultRealm()
{
    checkOffWindowThread("krb5_get_default_realm");
    ContextPtr context;
    if (makeContext(context) != 0)
        return {};
    QString result;
    char* realm = nullptr;
    if (krb5_get_default_realm(context.get(), &realm) == 0) {
        result = QString::fromLocal8Bit(realm);
        krb5_free_default_realm(context.get(), realm);
    }
    return result;
}

} // namespace tavro::helper
