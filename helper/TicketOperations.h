// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tavro::helper {

/// Renews the client's ticket-granting ticket of the default cache. 1 renewed, 0 not (the reason goes to qWarning).
int renewTickets();

/// Destroys the default cache: 0, or the Kerberos error code.
int destroyTickets();

/// The logon-session cache the settings name ("LogonSessionCache"), empty when there is none.
QString logonSessionCacheName();

/// Whether the logon-session cache holds an unexpired ticket-granting ticket of its client.
bool logonSessionImportable();

/// Copies the logon-session cache (client and every entry) into the default cache. 1 done, 0 failed.
int importLogonSession();

} // namespace tavro::helper
