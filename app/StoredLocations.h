// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <krb5/krb5.h>

namespace tavro {
class RegistryStore;
}

/*
 * The Kerberos 5 file locations the user chose on the file location page, handed to MIT Kerberos. The
 * configuration file ("config") goes into KRB5_CONFIG at start-up, before the first context reads it; the
 * credentials cache ("ccname") is set on each context as it is made (UseStoredDefaultCache), so that a change
 * holds at once for the program and its helper library alike. A location the user's own environment sets wins
 * over the stored one, and the page does not let it be edited.
 */

/**
 * Notes which of KRB5_CONFIG and KRB5CCNAME the user's environment sets, then puts the stored configuration
 * file into KRB5_CONFIG when the environment sets none. Start-up calls it once, before anything else of the
 * program looks at the environment.
 */
void ApplyStoredKerberosLocations(const tavro::RegistryStore& store);

/**
 * Whether the user's own environment sets the variable (KRB5_CONFIG or KRB5CCNAME): what it set before
 * ApplyStoredKerberosLocations put a stored location there. Before that ran, and for other variables, whether
 * the environment sets it now.
 */
bool UserEnvironmentSets(const char* name);

/// Makes the stored credentials cache the default one of `context`, unless the user's environment sets
/// KRB5CCNAME. 0, or the library's error code.
krb5_error_code UseStoredDefaultCache(krb5_context context);

/// Forgets what ApplyStoredKerberosLocations noted (between tests).
void ForgetUserKerberosEnvironment();
