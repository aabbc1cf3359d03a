// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tavro::test {

/// One ticket line as the helper library lists it.
struct FakeTicket
{
    std::string text;
    std::string detailA = {}; ///< empty: none
    std::string detailB = {}; ///< empty: none
    std::vector<std::string> items = {};
};

/// What one protocol's listing answers.
struct FakeProtocol
{
    TicketInfo record{};
    std::vector<FakeTicket> tickets;
    int result = 0;
};

/**
 * Listings the tree is built from, put in the helper library's place through
 * the program's own function table. They answer exactly what a test sets, so
 * every state of the tree can be built, also Kerberos 4 tickets and times to
 * the second.
 */
struct FakeListing
{
    FakeProtocol krb4;
    FakeProtocol krb5;

    static FakeListing& current()
    {
        static FakeListing listing;
        return listing;
    }

    static TicketInfo record(const char* principal, int state, uint32_t issue, uint32_t lifetime)
    {
        TicketInfo info{};
        std::strncpy(info.principal, principal, sizeof info.principal - 1);
        info.state = state;
        info.issue_time = issue;
        info.lifetime = lifetime;
        return info;
    }

    /// Binds the fakes and marks both protocols available (null handles make a protocol unavailable).
    static void install(bool krb4Available = true, bool krb5Available = true)
    {
        current() = FakeListing();
        pnot_an_API_TavroKRB4GetTickets = &krb4Tickets;
        pnot_an_API_TavroKRB5GetTickets = &krb5Tickets;
        pnot_an_API_TavroFreeTicketList = &freeList;
        static int handle;
        hKrb4Lib = krb4Available ? &handle : nullptr;
        hKrb5Lib = krb5Available ? &handle : nullptr;
    }

private:
    static char* copy(const std::string& text) { return ::strdup(text.c_str()); }

    static TicketList* build(const FakeProtocol& protocol)
    {
        TicketList* head = nullptr;
        TicketList** tail = &head;
        for (const FakeTicket& ticket : protocol.tickets) {
            auto* node = static_cast<TicketList*>(std::calloc(1, sizeof(TicketList)));
            node->text = copy(ticket.text);
            node->detail_a = ticket.detailA.empty() ? nullptr : copy(ticket.detailA);
            node->detail_b = ticket.detailB.empty() ? nullptr : copy(ticket.detailB);
            if (!ticket.items.empty()) {
                node->item_count = static_cast<int32_t>(ticket.items.size());
                node->items = static_cast<char**>(std::calloc(ticket.items.size(), sizeof(char*)));
                for (size_t i = 0; i < ticket.items.size(); ++i)
                    node->items[i] = copy(ticket.items[i]);
            }
            *tail = node;
            tail = &node->next;
        }
        return head;
    }

    static int krb4Tickets(TicketInfo* info, TicketList** list)
    {
        *info = current().krb4.record;
        *list = build(current().krb4);
        return current().krb4.result;
    }

    static int krb5Tickets(TicketInfo* info, TicketList** list, krb5_context*)
    {
        *info = current().krb5.record;
        *list = build(current().krb5);
        return current().krb5.result;
    }

    static int freeList(TicketList** list)
    {
        while (*list) {
            TicketList* node = *list;
            *list = node->next;
            std::free(node->text);
            std::free(node->detail_a);
            std::free(node->detail_b);
            for (int32_t i = 0; i < node->item_count; ++i)
                std::free(node->items[i]);
            std::free(node->items);
            std::free(node);
        }
        return 0;
    }
};

} // namespace tavro::test
