// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/BoundProfileCalls.h"

#include "app/LibraryBinding.h"

#include <dlfcn.h>

namespace {

using ErrorMessage = const char* (*)(long code);

// The texts of the profile and Kerberos error codes come from com_err, which the Kerberos library brings along.
ErrorMessage boundErrorMessage()
{
    void* library = hProfileLib ? hProfileLib : hKrb5Lib;
    return library ? reinterpret_cast<ErrorMessage>(::dlsym(library, "error_message")) : nullptr;
}

} // namespace

tavro::krb5config::ProfileCalls boundProfileCalls()
{
    tavro::krb5config::ProfileCalls calls;
    calls.init = pprofile_init;
    calls.abandon = pprofile_abandon;
    calls.getSubsectionNames = pprofile_get_subsection_names;
    calls.getRelationNames = pprofile_get_relation_names;
    calls.getValues = pprofile_get_values;
    calls.freeList = pprofile_free_list;
    calls.errorMessage = boundErrorMessage();
    return calls;
}
