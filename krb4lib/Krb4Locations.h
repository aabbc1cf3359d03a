// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/RegistryStore.h"

#include <optional>
#include <string>

namespace tavro::krb4 {

/**
 * Where the Kerberos 4 files are: the host file krb.con, the realm-mapping file
 * krbrealm.con and the ticket file.
 *
 * Each is looked up in the environment first, then in the user's store under
 * Software\Vexa\Kerberos4, and the two configuration files last in the system
 * directory, where they count only when they exist. A location named by the
 * environment or the store is taken as it stands, existing or not: the user
 * chose it, and the configuration pages create the file there.
 */
class Krb4Locations
{
public:
    static constexpr const char* kStoreKey = "Software\\Vexa\\Kerberos4";

    explicit Krb4Locations(RegistryStore store = RegistryStore::currentUser(), std::string systemDirectory = "/etc");

    /// $KRB4_KRB.CONF, else KRB.CON in $KRB4_CONFIG, else the stored "krb.conf", else <system>/KRB.CON if it exists.
    std::optional<std::string> krbConf() const;
    /// $KRB4_KRB.REALMS, else KRBREALM.CON in $KRB4_CONFIG, else the stored "krb.realms", else
    /// <system>/KRBREALM.CON if it exists. The files keep the names the program gives them everywhere.
    std::optional<std::string> krbRealms() const;
    /// $KRBTKFILE, else the stored "ticketfile", else "/tmp/tkt" followed by the user id.
    std::string ticketFileName() const;

private:
    std::optional<std::string> locate(const char* fileVariable, const char* storeValue, const char* fileName) const;
    std::optional<std::string> storedValue(const char* name) const;

    RegistryStore m_store;
    std::string m_systemDirectory;
};

/// The ticket-file name: $KRBTKFILE, else the stored "ticketfile" (user store key
/// Software\Vexa\Kerberos4), else "/tmp/tkt" followed by the user id.
std::string defaultTicketFileName();

} // namespace tavro::krb4
