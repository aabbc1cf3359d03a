// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::krb4 {

/// The prefix of an option line in krb.con (".KERBEROS.OPTION. dns").
inline constexpr std::string_view kOptionPrefix = ".KERBEROS.OPTION.";

/// The lines of a text file without their line ends (LF or CR LF; the last line may lack
/// its end); nothing when the file cannot be read.
std::optional<std::vector<std::string>> readLines(const std::string& path);

/// The words of a line: runs of characters other than blank, tab, CR, LF, vertical tab and form feed.
std::vector<std::string_view> splitWords(std::string_view line);

/// The default realm of krb.con: the first word of its first line.
std::optional<std::string> localRealm(const std::string& krbConPath);

/// The host of the n-th host line (from 1) of `realm` in krb.con: the first word of a host
/// line is its realm, compared with letter case, the second its host; option lines and
/// lines of fewer than two words are no host lines.
std::optional<std::string> kdcHost(const std::string& krbConPath, const std::string& realm, int n);

/** The realm krbrealm.con gives a host, and how it was found. */
struct HostMapping
{
    enum class Match { Host, Domain };
    std::string realm;
    std::string entry; // the first word of the mapping line that matched
    Match match = Match::Host;
};

/// Looks `host` up in the mapping lines of krbrealm.con: a line naming the host itself wins,
/// else the longest domain that ends the host at a label boundary (".example.com" and
/// "example.com" both stand for the hosts below example.com; the first of equally long
/// entries wins). Host names are compared without regard to letter case.
std::optional<HostMapping> mapHost(const std::vector<std::string>& mappingLines, std::string_view host);

/// The realm named after the host's domain: what follows the host's first dot, upper-cased;
/// nothing for a name without a domain.
std::optional<std::string> domainRealm(std::string_view host);

} // namespace tavro::krb4
