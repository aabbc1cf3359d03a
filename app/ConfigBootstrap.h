// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace tavro {
class DomainRegistry;
class Settings;
} // namespace tavro

/**
 * Gives a machine without Kerberos configuration a usable one, when the
 * setting "CreateMissingConfig" asks for it: a missing Kerberos 5
 * configuration file is created with KDCs found through DNS, the realm
 * the library then finds (or, on a machine of a Windows domain, the domain's
 * realms and KDCs), and missing krb.con and krbrealm.con files beside it.
 *
 * An existing configuration file that reads is never changed; it is left
 * open in profileHandle for the configuration pages. The new Kerberos 5 file
 * is written through the program's own configuration writer, the Kerberos 4
 * files are created only where no file is, each written whole before it
 * appears. Failures show no message: each only skips its own step, with a
 * warning in the log.
 *
 * The library's search for the realm may wait for DNS, so the program runs
 * this on a worker; profileHandle is still only set on the window thread.
 */
void CreateMissingConfig();

/// The same with the settings and the Windows domain information given (none: the realm comes from DNS).
void CreateMissingConfig(const tavro::Settings& settings, const tavro::DomainRegistry* registry);
