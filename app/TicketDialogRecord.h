// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "interfaces/TicketTypes.h"

/**
 * The request record of the helper library's ticket dialogs, as the program
 * fills it: the texts live in the record's own tail, the head points at them.
 */

/**
 * Puts an unparsed principal's user name and realm into the record's texts,
 * each cut to its field. The principal splits at its first "@" that no
 * backslash escapes ("alice\@example.com@REALM" is the name
 * "alice\@example.com" in REALM); without one the whole principal is the user
 * name and the realm is empty. A null principal leaves both empty.
 */
void SplitPrincipal(const char* principal, KinitDialogInfo& record);

/**
 * Completes a record whose user name and realm texts are filled (or empty):
 * its size, the dialog kind (KINIT_DIALOG_GET_TICKETS or
 * KINIT_DIALOG_CHANGE_PASSWORD), the title text, the three text pointers and
 * the use of the stored defaults.
 */
void CompleteDialogRecord(KinitDialogInfo& record, int32_t kind, const char* title);
