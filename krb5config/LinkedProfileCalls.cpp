// SPDX-License-Identifier: GPL-2.0-or-later
// The com_err header has no C linkage of its own; it must come before anything that includes it.
extern "C" {
#include <et/com_err.h>
}

#include "krb5config/LinkedProfileCalls.h"

namespace tavro::krb5config {

namespace {

const char* linkedErrorMessage(long code)
{
    return error_message(code);
}

} // namespace

ProfileCalls linkedProfileCalls()
{
    ProfileCalls calls;
    calls.init = &profile_init;
    calls.abandon = &profile_abandon;
    calls.getSubsectionNames = &profile_get_subsection_names;
    calls.getRelationNames = &profile_get_relation_names;
    calls.getValues = &profile_get_values;
    calls.freeList = &profile_free_list;
    calls.errorMessage = &linkedErrorMessage;
    return calls;
}

} // namespace tavro::krb5config
