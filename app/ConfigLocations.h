// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>

/// Directory that stands in when the libraries name no location.
inline constexpr const char* kSystemConfigDirectory = "/etc";

/**
 * Where the Kerberos configuration files are. Each fills `buffer` (`length`
 * bytes) with a NUL-terminated path cut to fit, asking the Kerberos libraries
 * first. They leave the buffer alone when the libraries they would ask are
 * not available.
 */
int GetKrb5ConfigPath(char* buffer, size_t length);
int GetKrbConPath(char* buffer, size_t length);
/// Returns 1 when it fell back to the system directory because the Kerberos 4 library knew no location.
int GetKrbRealmConPath(char* buffer, size_t length);
