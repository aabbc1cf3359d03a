// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/DomainRegistry.h"

namespace tavro {

const DomainRegistry* windowsDomainRegistry()
{
    // A Linux machine keeps its Kerberos realms in krb5.conf and DNS, not in a registry of the domain.
    return nullptr;
}

} // namespace tavro
