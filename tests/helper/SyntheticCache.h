// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <krb5/krb5.h>

#include <vector>

namespace tavro::test {

/// One credential to write into a cache without asking a KDC.
struct SyntheticCredential
{
    QString server; ///< "krbtgt/R@R", "host/x.example@R"
    krb5_timestamp authTime = 0;
    krb5_timestamp startTime = 0;
    krb5_timestamp endTime = 0;
    krb5_timestamp renewTill = 0;
    krb5_flags flags = 0;
    krb5_enctype sessionEnctype = ENCTYPE_AES256_CTS_HMAC_SHA1_96;
    krb5_enctype ticketEnctype = ENCTYPE_AES256_CTS_HMAC_SHA1_96;
    /// (address type, bytes): ADDRTYPE_INET with 4 bytes, ADDRTYPE_INET6 with 16.
    std::vector<std::pair<krb5_addrtype, QByteArray>> addresses;
};

/// A credential with its times and flags; the rest as the defaults above.
inline SyntheticCredential syntheticCredential(const QString& server, krb5_timestamp authTime, krb5_timestamp startTime,
                                               krb5_timestamp endTime, krb5_timestamp renewTill = 0,
                                               krb5_flags flags = 0)
{
    SyntheticCredential credential;
    credential.server = server;
    credential.authTime = authTime;
    credential.startTime = startTime;
    credential.endTime = endTime;
    credential.renewTill = renewTill;
    credential.flags = flags;
    return credential;
}

/// The DER encoding of a Ticket for `server` whose encrypted part claims `enctype` (its cipher is filler).
QByteArray encodeTicket(krb5_context context, krb5_const_principal server, krb5_enctype enctype);

/**
 * Writes a fresh cache `cacheName` for `client` holding `credentials` in order, and, when asked, a
 * configuration entry as a KDC's answer leaves it. Returns 0 or the Kerberos error.
 */
krb5_error_code writeSyntheticCache(krb5_context context, const QString& cacheName, const QString& client,
                                    const std::vector<SyntheticCredential>& credentials, bool withConfigEntry);

} // namespace tavro::test
