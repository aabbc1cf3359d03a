// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/helper/SyntheticCache.h"

#include <cstring>

namespace tavro::test {

namespace {

// Builds Kerberos tickets by hand in DER and stores them, with times, flags and addresses the
// caller picks, in a credential cache. The small encoders each take finished content and return it
// with tag and length in front, so a structure is put together from the inside out. encodeTicket
// nests them into a whole ticket, and writeSyntheticCache calls it for each credential between
// initializing the cache and storing the entry.
QByteArray derLength(qsizetype length)
{
    QByteArray out;
    if (length < 0x80) {
        out.append(char(length));
        return out;
    }
    // Long form: the length's own bytes, high byte first, after a byte that counts them. 300 is
    // 0x12c, so the loop yields 01 2c and the result is 82 01 2c.
    QByteArray bytes;
    while (length > 0) {
        bytes.prepend(char(length & 0xff));
        length >>= 8;
    }
    out.append(char(0x80 | bytes.size()));
    return out + bytes;
}

QByteArray der(unsigned char tag, const QByteArray& content)
{
    return QByteArray(1, char(tag)) + derLength(content.size()) + content;
}

// Writes four big-endian bytes and then drops leading ones that carry only the sign. 18 shrinks to
// 12 (hex), while 128 stays 00 80, because a lone 80 would read as -128. Negative enctypes work
// too.
QByteArray derInteger(int32_t value)
{
    QByteArray bytes;
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 3; i >= 0; --i)
        bytes.append(char((v >> (8 * i)) & 0xff));
    // Minimal two's-complement form.
    while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) || (bytes[0] == char(0xff) && (bytes[1] & 0x80))))
        bytes.remove(0, 1);
    return der(0x02, bytes);
}

QByteArray derGeneralString(const krb5_data& data)
{
    return der(0x1b, QByteArray(data.data, data.length));
}

// Explicit context tag: number 2 gives the byte a2. A single tag byte holds numbers up to 30 only.
QByteArray context(int number, const QByteArray& content)
{
    return der(static_cast<unsigned char>(0xa0 + number), content);
}

} // namespace

QByteArray encodeTicket(krb5_context, krb5_const_principal server, krb5_enctype enctype)
{
    QByteArray names;
    for (krb5_int32 i = 0; i < server->length; ++i)
        names += derGeneralString(server->data[i]);
    const QByteArray sname = der(0x30, context(0, derInteger(server->type)) + context(1, der(0x30, names)));
    // The key version is 1 and the cipher is 64 filler bytes, so the ticket can be listed and its
    // enctype read, but not decrypted.
    const QByteArray encPart = der(0x30, context(0, derInteger(enctype)) + context(1, derInteger(1)) +
                                             context(2, der(0x04, QByteArray(64, 'x'))));
    const QByteArray body = der(0x30, context(0, derInteger(5)) + context(1, derGeneralString(server->realm)) +
                                          context(2, sname) + context(3, encPart));
    return der(0x61, body);
}

krb5_error_code writeSyntheticCache(krb5_context ctx, const QString& cacheName, const QString& client,
                                    const std::vector<SyntheticCredential>& credentials, bool withConfigEntry)
{
    krb5_ccache cache = nullptr;
    krb5_principal clientPrincipal = nullptr;
    krb5_error_code code = krb5_cc_resolve(ctx, cacheName.toUtf8().constData(), &cache);
    if (!code)
        code = krb5_parse_name(ctx, client.toUtf8().constData(), &clientPrincipal);
    // Initializing drops whatever a cache of this name held before. From here on `code` carries
    // the first error past the remaining steps down to the cleanup.
    if (!code)
        code = krb5_cc_initialize(ctx, cache, clientPrincipal);
    for (const SyntheticCredential& credential : credentials) {
        if (code)
            break;
        krb5_creds creds = {};
        unsigned char key[32] = {};
        QByteArray ticket;
        // Sized up front, because addressList keeps pointers into it, which a reallocation would
        // leave dangling.
        std::vector<krb5_address> addresses(credential.addresses.size());
        std::vector<krb5_address*> addressList;
        // Borrowed, like the key, ticket and address bytes below. Only creds.server is allocated
        // per round, so it alone is freed, and never through a call that frees the whole
        // credential.
        creds.client = clientPrincipal;
        code = krb5_parse_name(ctx, credential.server.toUtf8().constData(), &creds.server);
        if (code)
            break;
        ticket = encodeTicket(ctx, creds.server, credential.ticketEnctype);
        creds.ticket.data = ticket.data();
        creds.ticket.length = static_cast<unsigned int>(ticket.size());
        creds.keyblock.enctype = credential.sessionEnctype;
        creds.keyblock.length = sizeof key;
        creds.keyblock.contents = key;
        creds.times.authtime = credential.authTime;
        creds.times.starttime = credential.startTime;
        creds.times.endtime = credential.endTime;
        creds.times.renew_till = credential.renewTill;
        creds.ticket_flags = credential.flags;
        for (std::size_t i = 0; i < credential.addresses.size(); ++i) {
            addresses[i].magic = KV5M_ADDRESS;
            addresses[i].addrtype = credential.addresses[i].first;
            addresses[i].length = static_cast<unsigned int>(credential.addresses[i].second.size());
            addresses[i].contents =
                reinterpret_cast<krb5_octet*>(const_cast<char*>(credential.addresses[i].second.constData()));
            addressList.push_back(&addresses[i]);
        }
        // The library expects a null-terminated array. Without addresses the pointer stays null,
        // which means a ticket not bound to any.
        if (!addressList.empty()) {
            addressList.push_back(nullptr);
            creds.addresses = addressList.data();
        }
        code = krb5_cc_store_cred(ctx, cache, &creds);
        krb5_free_principal(ctx, creds.server);
    }
    if (!code && withConfigEntry) {
        // The length 2 leaves out the terminating NUL. The null principal makes the entry one for
        // the whole cache, not for one server.
        krb5_data value = {KV5M_DATA, 2, const_cast<char*>("no")};
        code = krb5_cc_set_config(ctx, cache, nullptr, "fast_avail", &value);
    }
    if (clientPrincipal)
        krb5_free_principal(ctx, clientPrincipal);
    if (cache)
        krb5_cc_close(ctx, cache);
    return code;
}

} // namespace tavro::test
