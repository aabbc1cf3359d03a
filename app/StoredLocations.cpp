// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/StoredLocations.h"

#include "app/LibraryBinding.h"
#include "platform/KerberosLocations.h"
#include "platform/RegistryStore.h"

#include <QFile>

#include <cstring>
#include <optional>

namespace {

// Hands stored Kerberos locations to the library while the user's environment takes precedence.
// The start-up call records which variables are set before it writes KRB5_CONFIG itself, and later
// questions are answered from that record, because a fresh look would take the program's own value
// for the user's. The cache name is not exported but set on a context that the caller passes in.
struct UserEnvironment
{
    bool config = false;
    bool cacheName = false;
};

// Written once by start-up on the window thread before any other thread exists; read-only afterwards.
std::optional<UserEnvironment> g_userEnvironment;

} // namespace

void ApplyStoredKerberosLocations(const tavro::RegistryStore& store)
{
    g_userEnvironment =
        UserEnvironment{qEnvironmentVariableIsSet("KRB5_CONFIG"), qEnvironmentVariableIsSet("KRB5CCNAME")};
    if (!g_userEnvironment->config) {
        const QString config = store.stringValue(QLatin1String(tavro::kKerberos5LocationsKey), QStringLiteral("config"))
                                   .value_or(QString());
        // A missing and an empty stored value count alike: KRB5_CONFIG stays unset.
        if (!config.isEmpty())
            qputenv("KRB5_CONFIG", QFile::encodeName(config));
    }
}

bool UserEnvironmentSets(const char* name)
{
    if (g_userEnvironment) {
        if (std::strcmp(name, "KRB5_CONFIG") == 0)
            return g_userEnvironment->config;
        if (std::strcmp(name, "KRB5CCNAME") == 0)
            return g_userEnvironment->cacheName;
    }
    return qEnvironmentVariableIsSet(name);
}

krb5_error_code UseStoredDefaultCache(krb5_context context)
{
    if (!context || !pkrb5_cc_set_default_name)
        return 0;
    const QByteArray name = tavro::storedDefaultCacheName();
    // With no name to apply, the context keeps its default and the result is success.
    return name.isEmpty() ? 0 : pkrb5_cc_set_default_name(context, name.constData());
}

void ForgetUserKerberosEnvironment()
{
    g_userEnvironment.reset();
}
