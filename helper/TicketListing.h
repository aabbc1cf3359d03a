// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "interfaces/TicketTypes.h"

#include <krb5/krb5.h>

#include <string>

namespace tavro::helper {

/**
 * Lists the default credentials cache: the record of the ticket-granting
 * ticket of the client's realm and one node per credential (configuration
 * entries left out). *context is created when null and left to the caller.
 * Returns 0 or the Kerberos error code; on an error the record is zeroed
 * and *list is null.
 */
int listKerberos5Tickets(TicketInfo* info, TicketList** list, krb5_context* context);

/**
 * Lists the Kerberos 4 ticket file. Returns 0, or the ticket-file error
 * (KRB4_TKT_FIL_ACC when it cannot be opened, KRB4_TKT_FIL_FMT when it is
 * damaged); on an error the record is zeroed and *list is null.
 */
int listKerberos4Tickets(TicketInfo* info, TicketList** list);

/// Frees a list built by this library and nulls the head; a null head is allowed.
void freeTicketList(TicketList** list);

/**
 * Builds one list node in a single allocation: the node, its item pointers
 * and all its texts. Null detail texts stay null. Freed with freeTicketList.
 */
TicketList* makeTicketNode(const std::string& text, const std::string* detailA, const std::string* detailB,
                           const std::string* items, int itemCount);

/// The display form of a time: "Dec 21 09:15:02" in local time.
void appendTime(std::string& out, int64_t time);

/// Copies a principal into the record, cut to fit with its NUL.
void setRecordPrincipal(TicketInfo* info, const char* principal, std::size_t length);

} // namespace tavro::helper
