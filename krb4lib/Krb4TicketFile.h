// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "interfaces/Krb4Api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavro::krb4 {

/// Longest name, instance and realm in a ticket file, each with its NUL.
inline constexpr std::size_t kNameSize = 40;
inline constexpr std::size_t kInstanceSize = 40;
inline constexpr std::size_t kRealmSize = 40;
/// Longest ticket a ticket file may hold.
inline constexpr std::size_t kMaxTicketLength = 1250;
/// The "never expires" lifetime code and the date it stands for.
inline constexpr int kLifetimeNeverExpires = 0xff;
inline constexpr int64_t kNeverDate = 0xffffffffLL;

/// Seconds a classic one-byte lifetime code stands for: 5-minute units up to 127, then the
/// exponential table from 10 hours 40 minutes to 30 days. Codes outside 0..255 count as 0.
int64_t lifetimeSeconds(int lifetimeCode);

/** One ticket of a Kerberos 4 ticket file. */
struct Credential
{
    std::string service, instance, realm;
    unsigned char sessionKey[8] = {}; // wiped when the Credential is destroyed
    int lifetime = 0;                 // classic one-byte lifetime code
    int kvno = 0;
    std::vector<unsigned char> ticket;
    uint32_t issueDate = 0; // seconds since 1970, unsigned 32 bits as in the file

    /// Issue date plus the decoded lifetime; kNeverDate for a ticket that never expires.
    int64_t endTime() const;
    ~Credential();
};

/** The contents of a Kerberos 4 ticket file. */
struct TicketFile
{
    std::string name, instance; // the principal's name and instance
    std::vector<Credential> credentials;

    /// Realm of the first credential (the ticket-granting ticket), empty when none.
    std::string realm() const;
};

/// 0 on success; KRB4_TKT_FIL_ACC when the file cannot be opened (missing, not a regular file,
/// a symbolic link, or owned by another user); KRB4_TKT_FIL_FMT when it is not a ticket file.
int readTicketFile(const std::string& path, TicketFile& out);

/// Parses the bytes of a ticket file; 0 or KRB4_TKT_FIL_FMT.
int parseTicketFile(const unsigned char* data, std::size_t size, TicketFile& out);

/// Writes the classic layout (used by tests and fixtures), mode 0600, replacing the file
/// atomically; 0 on success, KRB4_TKT_FIL_FMT when a field does not fit the layout,
/// KRB4_TKT_FIL_ACC when the file cannot be written.
int writeTicketFile(const std::string& path, const TicketFile& file);

} // namespace tavro::krb4
