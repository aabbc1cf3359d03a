// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <krb5/krb5.h>

/*
 * MIT Kerberos exports these from libkrb5.so.3 but leaves them out of its
 * public headers.
 */
extern "C" {
/// The configuration files the library reads, in order (KRB5_CONFIG or the built-in list).
krb5_error_code KRB5_CALLCONV krb5_get_default_config_files(char*** filenames);
void KRB5_CALLCONV krb5_free_config_files(char** filenames);
}
