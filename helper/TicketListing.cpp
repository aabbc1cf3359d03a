// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/TicketListing.h"

#include "helper/CacheStore.h"
#include "helper/Krb5Support.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace tavro::helper {

namespace {

// Turns the default credential cache into a linked list of printable tickets and a summary of the
// ticket-granting ticket. listKerberos5Tickets walks the cache, builds each ticket's strings with
// the append helpers and has makeTicketNode pack them into one block; the caller later releases
// the chain with freeTicketList. The Kerberos context is created on the first call and stays with
// the caller for the next ones. When a listing fails, the summary and the list are left zeroed.
struct FlagWord
{
    krb5_flags flag;
    const char* word;
};

constexpr FlagWord kFlagWords[] = {
    {TKT_FLG_FORWARDABLE, "forwardable"},
    {TKT_FLG_FORWARDED, "forwarded"},
    {TKT_FLG_PROXIABLE, "proxiable"},
    {TKT_FLG_PROXY, "proxy"},
    {TKT_FLG_MAY_POSTDATE, "may be postdated"},
    {TKT_FLG_POSTDATED, "postdated"},
    {TKT_FLG_INVALID, "invalid"},
    {TKT_FLG_RENEWABLE, "renewable"},
    {TKT_FLG_INITIAL, "initial"},
    {TKT_FLG_PRE_AUTH, "pre-authenticated"},
    {TKT_FLG_HW_AUTH, "hardware-authenticated"},
    {TKT_FLG_TRANSIT_POLICY_CHECKED, "transit policy checked"},
    {TKT_FLG_OK_AS_DELEGATE, "ok as delegate"},
    {TKT_FLG_ENC_PA_REP, "encrypted padata reply"},
    {TKT_FLG_ANONYMOUS, "anonymous"},
};

void appendEnctype(std::string& out, krb5_enctype enctype)
{
    char name[64];
    // FALSE asks for the standard name rather than the shortest alias. A type the library cannot
    // name is shown by number, such as "enctype 99".
    if (krb5_enctype_to_name(enctype, FALSE, name, sizeof name) == 0) {
        out += name;
    } else {
        out += "enctype ";
        out += std::to_string(enctype);
    }
}

void appendFlags(std::string& out, krb5_flags flags)
{
    out += "Ticket flags: ";
    bool first = true;
    // Words follow the table's order, as in "Ticket flags: forwardable, renewable". Bits without
    // an entry are not shown, so "none" can also mean that only such bits are set.
    for (const FlagWord& word : kFlagWords) {
        if (!(flags & word.flag))
            continue;
        if (!first)
            out += ", ";
        out += word.word;
        first = false;
    }
    if (first)
        out += "none";
}

void appendAddress(std::string& out, const krb5_address& address)
{
    out += "Address: ";
    char text[INET6_ADDRSTRLEN];
    // The length is checked first because inet_ntop reads 4 or 16 bytes whatever the address
    // really holds. Other kinds are described by type and length.
    if (address.addrtype == ADDRTYPE_INET && address.length == 4 &&
        ::inet_ntop(AF_INET, address.contents, text, sizeof text)) {
        out += text;
    } else if (address.addrtype == ADDRTYPE_INET6 && address.length == 16 &&
               ::inet_ntop(AF_INET6, address.contents, text, sizeof text)) {
        out += text;
    } else {
        out += "type " + std::to_string(address.addrtype) + ", " + std::to_string(address.length) + " bytes";
    }
}

/// The ticket's own encryption type (not the session key's): read from its encrypted part.
bool ticketEnctype(const krb5_data& ticketData, krb5_enctype* enctype)
{
    krb5_ticket* ticket = nullptr;
    // The encryption type stands outside the encrypted data, so decoding is enough and no service
    // key is needed.
    if (ticketData.length == 0 || krb5_decode_ticket(&ticketData, &ticket) != 0)
        return false;
    *enctype = ticket->enc_part.enctype;
    krb5_free_ticket(nullptr, ticket);
    return true;
}

// Accepts null for either pointer, so that listKerberos5Tickets can call it before checking its
// arguments.
void zeroResult(TicketInfo* info, TicketList** list)
{
    if (info)
        std::memset(info, 0, sizeof *info);
    if (list)
        *list = nullptr;
}

} // namespace

// The 64-bit parameter keeps unsigned ticket times beyond 2^31 positive. The result is in local
// time without a year, or "?" when it cannot be formatted.
void appendTime(std::string& out, int64_t time)
{
    const time_t seconds = static_cast<time_t>(time);
    struct tm local;
    char text[64];
    if (::localtime_r(&seconds, &local) && std::strftime(text, sizeof text, "%b %d %H:%M:%S", &local) > 0)
        out += text;
    else
        out += "?";
}

void setRecordPrincipal(TicketInfo* info, const char* principal, std::size_t length)
{
    // A longer name is cut to leave room for the NUL. The source needs no NUL of its own, as only
    // `length` bounds the copy.
    const std::size_t size = length < sizeof info->principal - 1 ? length : sizeof info->principal - 1;
    std::memcpy(info->principal, principal, size);
    info->principal[size] = '\0';
}

// Everything lies in one malloc block: the node, then the item pointers, then the strings, so a
// single free releases it. Returns null when memory runs out. The size sum must match what is
// written below; two items "a" and "bc" add two pointers and 2 + 3 bytes.
TicketList* makeTicketNode(const std::string& text, const std::string* detailA, const std::string* detailB,
                           const std::string* items, int itemCount)
{
    std::size_t size = sizeof(TicketList) + static_cast<std::size_t>(itemCount) * sizeof(char*) + text.size() + 1;
    if (detailA)
        size += detailA->size() + 1;
    if (detailB)
        size += detailB->size() + 1;
    for (int i = 0; i < itemCount; ++i)
        size += items[i].size() + 1;

    auto* block = static_cast<char*>(std::malloc(size));
    if (!block)
        return nullptr;
    // The braces zero the node, so `next` is null and the node ends the list until another is
    // linked behind it.
    auto* node = new (block) TicketList{};
    char** itemArray = reinterpret_cast<char**>(block + sizeof(TicketList));
    char* cursor = reinterpret_cast<char*>(itemArray + itemCount);
    auto put = [&cursor](const std::string& value) {
        char* start = cursor;
        std::memcpy(cursor, value.c_str(), value.size() + 1);
        cursor += value.size() + 1;
        return start;
    };
    node->text = put(text);
    node->detail_a = detailA ? put(*detailA) : nullptr;
    node->detail_b = detailB ? put(*detailB) : nullptr;
    node->item_count = itemCount;
    node->items = itemCount > 0 ? itemArray : nullptr;
    for (int i = 0; i < itemCount; ++i)
        itemArray[i] = put(items[i]);
    return node;
}

void freeTicketList(TicketList** list)
{
    if (!list)
        return;
    TicketList* node = *list;
    while (node) {
        // Read before the free, since the link lies inside the block being released.
        TicketList* next = node->next;
        std::free(node);
        node = next;
    }
    *list = nullptr;
}

int listKerberos5Tickets(TicketInfo* info, TicketList** list, krb5_context* context)
{
    zeroResult(info, list);
    if (!info || !list || !context)
        return EINVAL;
    if (!*context) {
        // Handed to the caller only once the stored default cache is set; until then *context
        // stays null, so a later call starts over.
        krb5_context created = nullptr;
        krb5_error_code code = krb5_init_context(&created);
        if (code != 0)
            return code;
        // The caller keeps this context for its later listings; the page that changes the cache sets it there.
        if ((code = useStoredDefaultCache(created)) != 0) {
            krb5_free_context(created);
            return code;
        }
        *context = created;
    }
    krb5_context ctx = *context;

    Cache cache(ctx);
    krb5_error_code code = krb5_cc_default(ctx, cache.out());
    if (code != 0)
        return code;
    // Reading a FIFO would wait for a writer that never comes.
    if ((code = refuseIrregularCacheFile(ctx, cache.get())) != 0)
        return code;
    Principal client(ctx);
    code = krb5_cc_get_principal(ctx, cache.get(), client.out());
    if (code != 0)
        return code;

    char* name = nullptr;
    code = krb5_unparse_name(ctx, client.get(), &name);
    if (code != 0)
        return code;
    setRecordPrincipal(info, name, std::strlen(name));
    krb5_free_unparsed_name(ctx, name);

    krb5_cc_cursor cursor = nullptr;
    code = krb5_cc_start_seq_get(ctx, cache.get(), &cursor);
    if (code != 0) {
        // The principal is already in the record by now and must not outlive the failure.
        zeroResult(info, list);
        return code;
    }

    std::string text, detailA, detailB;
    // Reused for each ticket; only one with more than eight addresses needs the allocated array.
    std::string addresses[8];
    std::string* extraAddresses = nullptr;
    text.reserve(256);
    detailA.reserve(128);
    detailB.reserve(256);

    TicketList* head = nullptr;
    // Points at the link to fill next, so the first node needs no special case and the list keeps
    // the cache's order.
    TicketList** tail = &head;
    bool haveTgt = false;
    krb5_creds creds;
    while ((code = krb5_cc_next_cred(ctx, cache.get(), &cursor, &creds)) == 0) {
        // The library stores cache settings as credentials under a special principal; they are not
        // tickets.
        if (krb5_is_config_principal(ctx, creds.server)) {
            krb5_free_cred_contents(ctx, &creds);
            continue;
        }
        // krb5_timestamp is signed, but ticket times are unsigned 32-bit seconds: they pass 2^31 in 2038, where
        // signed differences would overflow.
        const auto issued = static_cast<uint32_t>(creds.times.starttime ? creds.times.starttime : creds.times.authtime);
        const auto ends = static_cast<uint32_t>(creds.times.endtime);
        const auto renewableUntil = static_cast<uint32_t>(creds.times.renew_till);
        const bool renewable = (creds.ticket_flags & TKT_FLG_RENEWABLE) && renewableUntil != 0;

        // Only the first ticket-granting ticket for the client's realm fills the summary; later
        // ones are merely listed. Without one, the record holds just the principal and its state
        // stays zero.
        if (!haveTgt && isTicketGrantingService(ctx, creds.server, client.get()->realm)) {
            haveTgt = true;
            info->state = TICKETS_VALID;
            info->issue_time = issued;
            // Both values are durations in seconds from the issue time, not points in time: issued
            // 1000 and ending 37000 gives 36000.
            info->lifetime = ends - issued;
            info->renew_till = renewable ? renewableUntil - issued : 0;
        }

        text.clear();
        appendTime(text, issued);
        text += "  ";
        appendTime(text, ends);
        if (renewable) {
            text += "  [";
            appendTime(text, renewableUntil);
            text += ']';
        }
        text += "  ";
        // Not krb5_unparse_name_ext with one buffer for all: MIT 1.20 loses that buffer when a shorter
        // name follows a longer one.
        if (krb5_unparse_name(ctx, creds.server, &name) == 0) {
            text += name;
            krb5_free_unparsed_name(ctx, name);
        }

        detailA.assign("Session key: ");
        appendEnctype(detailA, creds.keyblock.enctype);
        detailA += "  Ticket: ";
        krb5_enctype enctype = 0;
        if (ticketEnctype(creds.ticket, &enctype))
            appendEnctype(detailA, enctype);
        else
            detailA += "unknown";

        detailB.clear();
        appendFlags(detailB, creds.ticket_flags);

        int addressCount = 0;
        if (creds.addresses) {
            while (creds.addresses[addressCount])
                ++addressCount;
        }
        std::string* itemTexts = addresses;
        // The array from an earlier ticket is replaced, as it may be too small for this one.
        if (addressCount > 8) {
            delete[] extraAddresses;
            extraAddresses = new std::string[addressCount];
            itemTexts = extraAddresses;
        }
        for (int i = 0; i < addressCount; ++i) {
            itemTexts[i].clear();
            appendAddress(itemTexts[i], *creds.addresses[i]);
        }

        // Everything needed has been copied into strings, so the credential can go before the
        // allocation that may end the loop.
        krb5_free_cred_contents(ctx, &creds);
        TicketList* node = makeTicketNode(text, &detailA, &detailB, itemTexts, addressCount);
        if (!node) {
            // Overwrites the success code, so that the check after the loop sees a failure.
            code = ENOMEM;
            break;
        }
        *tail = node;
        tail = &node->next;
    }
    krb5_cc_end_seq_get(ctx, cache.get(), &cursor);
    delete[] extraAddresses;

    // KRB5_CC_END is the normal end of the walk. Any other code discards the tickets gathered so
    // far, so the caller never gets a partial list.
    if (code != KRB5_CC_END) {
        freeTicketList(&head);
        zeroResult(info, list);
        return code;
    }
    *list = head;
    // A cache without tickets also ends here, with a null list.
    return 0;
}

} // namespace tavro::helper
