// SPDX-License-Identifier: GPL-2.0-or-later
#include "Krb4TestSupport.h"

#include "krb4lib/Krb4Config.h"

using namespace tavro::krb4;

namespace {

using Lines = std::vector<std::string>;

class Krb4ConfigTest : public test::Krb4Test
{
};

// The table separates an empty file, which has no lines, from a file holding just "\n", which has
// one empty line. The last row shows how a CR is judged: "A\rB\r\r\n" loses the LF and the one CR
// before it, so "A\rB\r" remains with two CRs of its own.
TEST_F(Krb4ConfigTest, LinesEndAtLfOrCrLfAndTheLastMayLackItsEnd)
{
    const struct
    {
        const char* text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"A\nB\n", {"A", "B"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\r\nB", {"A", "B"}},
        {"A\n\nB", {"A", "", "B"}},
        // Only the CR right before an LF belongs to the line end.
        {"A\rB\r\r\n", {"A\rB\r"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readLines(writeFile("file", c.text)), c.lines) << c.text;
    // A file that can't be read gives no value at all, unlike the empty list of an empty file, so
    // callers can tell the two apart.
    EXPECT_EQ(readLines(path("missing")), std::nullopt);
}

// Blanks and tabs before the word are skipped and whatever follows it is ignored. The search never
// moves on to a later line: with "\nEXAMPLE.COM kdc.example.com\n" the first line is empty, so
// there is no realm although the second line names one.
TEST_F(Krb4ConfigTest, LocalRealmIsTheFirstWordOfTheFirstLine)
{
    const struct
    {
        const char* text;
        std::optional<std::string> realm;
    } cases[] = {
        {"EXAMPLE.COM\n", "EXAMPLE.COM"},
        {"EXAMPLE.COM", "EXAMPLE.COM"},
        {"EXAMPLE.COM\r\nEXAMPLE.COM kdc\r\n", "EXAMPLE.COM"},
        {"  EXAMPLE.COM\tOTHER\n", "EXAMPLE.COM"},
        {"\nEXAMPLE.COM kdc.example.com\n", std::nullopt},
        {" \t\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localRealm(writeFile("krb.con", c.text)), c.realm) << c.text;
    EXPECT_EQ(localRealm(path("missing")), std::nullopt);
}

// The first line is the default realm and isn't counted. After it, n counts from 1 over the lines
// whose first word equals the realm, letter case included. The bare "EXAMPLE.COM" line in the
// middle has no host and takes no number, so n = 2 gives kdc2.example.com:750, port kept, and n =
// 4 gives nothing. A "#" starts no comment; it is read as a realm name like any other.
TEST_F(Krb4ConfigTest, KdcHostIsTheNthHostLineOfTheRealm)
{
    // Line ends mixed as a file edited on both systems would have them; the last line has none.
    const std::string krbCon = writeFile("krb.con", "EXAMPLE.COM\r\n"
                                                    "EXAMPLE.COM kdc1.example.com admin server\r\n"
                                                    "OTHER.ORG\tkdc.other.org\n"
                                                    "\n"
                                                    ".KERBEROS.OPTION. dns\n"
                                                    "example.com lower.example.com\r\n"
                                                    "EXAMPLE.COM\n"
                                                    "EXAMPLE.COM   kdc2.example.com:750 admin_server\n"
                                                    "# comment-looking entry\n"
                                                    "EXAMPLE.COM\tkdc3.example.com");
    const struct
    {
        const char* realm;
        int n;
        std::optional<std::string> host;
    } cases[] = {
        {"EXAMPLE.COM", 1, "kdc1.example.com"},
        {"EXAMPLE.COM", 2, "kdc2.example.com:750"},
        {"EXAMPLE.COM", 3, "kdc3.example.com"},
        {"EXAMPLE.COM", 4, std::nullopt},
        {"EXAMPLE.COM", 0, std::nullopt},
        {"EXAMPLE.COM", -1, std::nullopt},
        {"OTHER.ORG", 1, "kdc.other.org"},
        {"example.com", 1, "lower.example.com"},
        {"Example.Com", 1, std::nullopt},
        // The option line is no host line of a realm called ".KERBEROS.OPTION.".
        {".KERBEROS.OPTION.", 1, std::nullopt},
        {"#", 1, "comment-looking"},
        {"NOWHERE", 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kdcHost(krbCon, c.realm, c.n), c.host) << c.realm << " " << c.n;
    EXPECT_EQ(kdcHost(path("missing"), "EXAMPLE.COM", 1), std::nullopt);
}

// The first line is passed over for its position, not its form: it has a second word here and
// would otherwise be host 1.
TEST_F(Krb4ConfigTest, TheDefaultRealmLineIsNoHostLine)
{
    const std::string krbCon = writeFile("krb.con", "EXAMPLE.COM kdc0.example.com\nEXAMPLE.COM kdc1.example.com");
    EXPECT_EQ(kdcHost(krbCon, "EXAMPLE.COM", 1), "kdc1.example.com");
}

TEST_F(Krb4ConfigTest, HostMappingPrefersTheHostThenTheLongestDomain)
{
    // The entries are out of order on purpose: the exact line for ws1 comes last and the short
    // .example.com first, so taking the first match would fail. An entry without a leading dot,
    // like eng.example.com, serves both as a host and as a domain; one with a dot matches only
    // names below it, which is why "org" finds nothing. The line without a realm must not match
    // even its own name.
    const Lines realmCon = {
        ".example.com EXAMPLE.COM",
        "eng.example.com\tENG.EXAMPLE.COM",
        "build.eng.example.com BUILD.REALM",
        "example.com SECOND.EXAMPLE.COM",
        "defective-entry",
        ".org ORG.REALM",
        "",
        "Mixed.Case.Net MIXED.REALM",
        "ws1.eng.example.com WS1.REALM",
    };
    // Letter case and a trailing dot of the host are ignored, yet the entry is expected back as
    // spelled in the file, as in Mixed.Case.Net. In rows without a realm, the entry and match
    // columns are only fillers.
    const struct
    {
        const char* host;
        std::optional<std::string> realm;
        const char* entry;
        HostMapping::Match match;
    } cases[] = {
        {"www.example.com", "EXAMPLE.COM", ".example.com", HostMapping::Match::Domain},
        {"a.b.example.com", "EXAMPLE.COM", ".example.com", HostMapping::Match::Domain},
        {"dev.eng.example.com", "ENG.EXAMPLE.COM", "eng.example.com", HostMapping::Match::Domain},
        // An exact host line wins over every domain, wherever it stands in the file.
        {"ws1.eng.example.com", "WS1.REALM", "ws1.eng.example.com", HostMapping::Match::Host},
        {"eng.example.com", "ENG.EXAMPLE.COM", "eng.example.com", HostMapping::Match::Host},
        {"x.build.eng.example.com", "BUILD.REALM", "build.eng.example.com", HostMapping::Match::Domain},
        {"example.com", "SECOND.EXAMPLE.COM", "example.com", HostMapping::Match::Host},
        {"WWW.EXAMPLE.COM.", "EXAMPLE.COM", ".example.com", HostMapping::Match::Domain},
        {"mixed.case.net", "MIXED.REALM", "Mixed.Case.Net", HostMapping::Match::Host},
        {"kdc.mit.org", "ORG.REALM", ".org", HostMapping::Match::Domain},
        // Suffixes count only at a label boundary.
        {"badexample.com", std::nullopt, "", HostMapping::Match::Host},
        {"org", std::nullopt, "", HostMapping::Match::Host},
        {"defective-entry", std::nullopt, "", HostMapping::Match::Host},
        {"", std::nullopt, "", HostMapping::Match::Host},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto mapping = mapHost(realmCon, c.host);
        // This must end the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(mapping.has_value(), c.realm.has_value());
        if (!mapping)
            continue;
        EXPECT_EQ(mapping->realm, *c.realm);
        EXPECT_EQ(mapping->entry, c.entry);
        EXPECT_EQ(mapping->match, c.match);
    }
}

// The domain is what follows the first dot, once a trailing dot is dropped:
// "Host.Sub.Example.Org." becomes SUB.EXAMPLE.ORG. "trailing." has no dot left after that step and
// so has no domain, just like "localhost".
TEST_F(Krb4ConfigTest, DomainRealmIsTheUpperCasedDomain)
{
    EXPECT_EQ(domainRealm("kdc.example.com"), "EXAMPLE.COM");
    EXPECT_EQ(domainRealm("Host.Sub.Example.Org."), "SUB.EXAMPLE.ORG");
    EXPECT_EQ(domainRealm("localhost"), std::nullopt);
    EXPECT_EQ(domainRealm("trailing."), std::nullopt);
    EXPECT_EQ(domainRealm(""), std::nullopt);
}

} // namespace
