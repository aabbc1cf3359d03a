// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>

/*
 * The computer's names as the configuration pages show them. Both fill `buffer` (of `size` bytes, NUL-ended,
 * cut to fit) and return 0 on success, anything else when there is no such name.
 */

/// The host name, without its domain.
extern "C" int wsh_gethostname(char* buffer, int size);

/// The DNS domain of the host's canonical name (what follows its first dot), without a leading dot. Asks the
/// name service, which may take long: call it off the window thread.
extern "C" int wsh_getdomainname(char* buffer, int size);
