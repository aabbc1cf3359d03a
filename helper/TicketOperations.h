// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tavro::helper {

// Each operation says in `why` (when given) why it did not do its work.

/**
 * Renews the client's ticket-granting ticket of the default cache. 1 renewed, 0 not. The renewed
 * ticket replaces the cache only if it still holds the tickets the renewal started from: a destroy
 * or a new get while the KDC answers wins.
 */
int renewTickets(QString* why = nullptr);

/// Destroys the default cache: 0, or the error code.
int destroyTickets(QString* why = nullptr);

/// The logon-session cache the settings name ("LogonSessionCache"), empty when there is none.
QString logonSessionCacheName();

/// Whether the logon-session cache holds an unexpired ticket-granting ticket of its client.
bool logonSessionImportable(QString* why = nullptr);

/**
 * Copies the logon-session cache (client and every entry) into the default cache. 1 done (also when
 * both name the same cache, which is then left as it is), 0 failed.
 */
int importLogonSession(QString* why = nullptr);

} // namespace tavro::helper
