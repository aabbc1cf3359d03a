/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * The C interface of the Kerberos 4 library libostrel64.so, loaded by name
 * at start-up like the ticket-helper library.
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Longest realm name, with its NUL, that the library writes. */
#define KRB4_REALM_SIZE 40
/** Size of the host buffer the callers of krb_get_krbhst pass. */
#define KRB4_HOST_SIZE 101
/** Result of krb_get_krbhst when no KDC host is known. */
#define KRB4_KFAILURE 255
/** Result of the ticket-file calls when the file cannot be read. */
#define KRB4_TKT_FIL_ACC 77
#define KRB4_TKT_FIL_FMT 79

#define TAVRO_KRB4_FUNCTIONS(X)                                                                                        \
    X(void, set_krb_debug, (int on))                                                                                   \
    X(void, set_krb_ap_req_debug, (int on))                                                                            \
    X(int, krb_get_krbconf2, (char* buffer, size_t* size))                                                             \
    X(int, krb_get_krbrealm2, (char* buffer, size_t* size))                                                            \
    X(const char*, tkt_string, (void))                                                                                 \
    X(void, krb_set_tkt_string, (const char* name))                                                                    \
    X(const char*, krb_realmofhost, (const char* host))                                                                \
    X(int, krb_get_lrealm, (char* realm, int n))                                                                       \
    X(int, krb_get_krbhst, (char* host, const char* realm, int n))                                                     \
    X(int, tf_init, (const char* ticketFile, int mode))                                                                \
    X(void, tf_close, (void))                                                                                          \
    X(int, krb_get_tf_realm, (const char* ticketFile, char* realm))

#define TAVRO_DECLARE_FUNCTION(result, name, params) result name params;
TAVRO_KRB4_FUNCTIONS(TAVRO_DECLARE_FUNCTION)
#undef TAVRO_DECLARE_FUNCTION

#ifdef __cplusplus
}
#endif
