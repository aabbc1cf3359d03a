/* SPDX-License-Identifier: GPL-2.0-or-later */
/*
 * The C interface of the ticket-helper library libtavrow64.so. The program
 * never links it: it loads the library and binds these names at start-up.
 *
 * TAVRO_HELPER_FUNCTIONS lists the names in binding order, each with its
 * result type and parameter list, so that the prototypes, the program's
 * function-pointer slots and its binding table come from one place.
 */
#pragma once

#include "TicketTypes.h"

#include <krb5/krb5.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
 * The Qt logging category in which the library says why Tavro_renew,
 * Tavro_import, Tavro_importable or Tavro_kdestroy did not do their work
 * (one warning per failed call). Qt is the one library the program and this
 * library share, so the program collects these to show beside its own
 * message; where nobody does, they go to standard error.
 */
#define TAVRO_HELPER_REASON_CATEGORY "tavro.helper.reason"

/** Size of the buffer not_an_API_TavroGetTimeServerName writes into. */
#define TAVRO_TIMEHOST_SIZE 256

#define TAVRO_DEFAULT_PAIR(X, name)                                                                                    \
    X(uint32_t, Tavro_get_default_##name, (void))                                                                      \
    X(int, Tavro_set_default_##name, (uint32_t value))

#define TAVRO_HELPER_FUNCTIONS(X)                                                                                      \
    X(int, not_an_API_TavroKRB4GetTickets, (TicketInfo * info, TicketList * *list))                                    \
    X(int, not_an_API_TavroKRB5GetTickets, (TicketInfo * info, TicketList * *list, krb5_context * context))            \
    X(int, not_an_API_TavroAFSGetToken, (TicketInfo * info, TicketList * *list, const char* cell))                     \
    X(int, not_an_API_TavroFreeTicketList, (TicketList * *list))                                                       \
    X(int, not_an_API_TavroGetTimeServerName, (char* buffer, const char* valueName))                                   \
    X(int, Tavro_kdestroy, (void))                                                                                     \
    X(int, Tavro_changepwd_dlg, (void* window, KinitDialogInfo* info))                                                 \
    X(int, Tavro_changepwd_dlg_ex, (void* window, KinitDialogInfo* info))                                              \
    X(int, Tavro_kinit_dlg, (void* window, KinitDialogInfo* info))                                                     \
    X(int, Tavro_kinit_dlg_ex, (void* window, KinitDialogInfo* info))                                                  \
    X(int, Tavro_timesync, (int interactive))                                                                          \
    TAVRO_DEFAULT_PAIR(X, lifetime)                                                                                    \
    TAVRO_DEFAULT_PAIR(X, renew_till)                                                                                  \
    TAVRO_DEFAULT_PAIR(X, forwardable)                                                                                 \
    TAVRO_DEFAULT_PAIR(X, noaddresses)                                                                                 \
    TAVRO_DEFAULT_PAIR(X, proxiable)                                                                                   \
    TAVRO_DEFAULT_PAIR(X, publicip)                                                                                    \
    TAVRO_DEFAULT_PAIR(X, use_krb4)                                                                                    \
    TAVRO_DEFAULT_PAIR(X, life_min)                                                                                    \
    TAVRO_DEFAULT_PAIR(X, life_max)                                                                                    \
    TAVRO_DEFAULT_PAIR(X, renew_min)                                                                                   \
    TAVRO_DEFAULT_PAIR(X, renew_max)                                                                                   \
    TAVRO_DEFAULT_PAIR(X, renewable)                                                                                   \
    X(uint32_t, Tavro_get_lock_file_locations, (void))                                                                 \
    X(int, Tavro_set_lock_file_locations, (uint32_t value))                                                            \
    TAVRO_DEFAULT_PAIR(X, uppercaserealm)                                                                              \
    TAVRO_DEFAULT_PAIR(X, mslsa_import)                                                                                \
    TAVRO_DEFAULT_PAIR(X, preserve_kinit_settings)                                                                     \
    X(int, Tavro_import, (void))                                                                                       \
    X(int, Tavro_importable, (void))                                                                                   \
    X(int, Tavro_renew, (void))                                                                                        \
    X(int, Tavro_reset_defaults, (void))

#define TAVRO_DECLARE_FUNCTION(result, name, params) result name params;
TAVRO_HELPER_FUNCTIONS(TAVRO_DECLARE_FUNCTION)
#undef TAVRO_DECLARE_FUNCTION

#ifdef __cplusplus
}
#endif
