// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/ProfileCalls.h"

/// The configuration writer's profile calls, taken from the profile library bound at start-up.
tavro::krb5config::ProfileCalls boundProfileCalls();
