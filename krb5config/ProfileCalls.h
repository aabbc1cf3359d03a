// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <profile.h>

namespace tavro::krb5config {

/**
 * The profile library calls the configuration writer makes.
 *
 * The program never links the Kerberos library: it fills this table from the functions it bound at start-up
 * (pprofile_init, pprofile_abandon, ...). tavro-conf, the tests and the benchmark link the library and take
 * linkedProfileCalls(). The writer only reads through these calls; it never flushes or releases a profile
 * that was edited.
 */
struct ProfileCalls
{
    decltype(&::profile_init) init = nullptr;
    decltype(&::profile_abandon) abandon = nullptr;
    decltype(&::profile_get_subsection_names) getSubsectionNames = nullptr;
    decltype(&::profile_get_relation_names) getRelationNames = nullptr;
    decltype(&::profile_get_values) getValues = nullptr;
    decltype(&::profile_free_list) freeList = nullptr;
    /// The text of a profile or system error code; may stay null (messages then show the number).
    const char* (*errorMessage)(long code) = nullptr;

    /// True when every call the writer needs is there.
    bool complete() const { return init && abandon && getSubsectionNames && getRelationNames && getValues && freeList; }
};

} // namespace tavro::krb5config
