// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/KerberosLocations.h"

#include "platform/RegistryStore.h"

#include <QFile>

namespace tavro {

QByteArray storedDefaultCacheName()
{
    // The program never puts the stored cache into KRB5CCNAME, so a value there is the user's own.
    if (qEnvironmentVariableIsSet("KRB5CCNAME"))
        return {};
    const std::optional<QString> name =
        RegistryStore::currentUser().stringValue(QLatin1String(kKerberos5LocationsKey), QStringLiteral("ccname"));
    return name ? QFile::encodeName(*name) : QByteArray();
}

} // namespace tavro
