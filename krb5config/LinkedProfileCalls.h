// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/ProfileCalls.h"

namespace tavro::krb5config {

/// The profile calls of the Kerberos library this binary links (tavro-conf, tests, benchmark).
ProfileCalls linkedProfileCalls();

} // namespace tavro::krb5config
