// SPDX-License-Identifier: GPL-2.0-or-later
// Listing the credentials caches: the ticket-granting ticket's record, one node per credential with its
// detail lines, and the answers for missing, damaged and foreign caches.
#include "tests/helper/HelperTestSupport.h"
#include "tests/helper/SyntheticCache.h"
#include "tests/kdc/TestKdc.h"

#include "krb4lib/Krb4TicketFile.h"

#include <QFile>

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstdlib>
#include <ctime>

using namespace tavro::test;

namespace {

// 2026-12-21 09:15:02 UTC and friends: times whose display form is easy to read in the expectations.
constexpr krb5_timestamp kIssued = 1797844502;
constexpr krb5_timestamp kHour = 3600;

// Holds the process in UTC while it exists. The listing prints times in the local zone, so without
// it the expected texts would depend on the machine that runs the tests.
class UtcTime
{
public:
    // The member is initialised before the body runs, so tzset() already reads the new TZ value.
    UtcTime() : m_tz("TZ", QStringLiteral("UTC")) { ::tzset(); }
    ~UtcTime() { ::tzset(); }

private:
    ScopedEnv m_tz;
};

// Lists caches written by hand, with times, flags and addresses chosen by the test. The
// environment members are constructed before SetUp() runs, so the Kerberos context is created
// under the configuration named here.
class SyntheticListing : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(krb5_init_context(&m_context), 0); }
    void TearDown() override { krb5_free_context(m_context); }

    // Writes the cache that the listing will find as the default one; configEntry adds an entry
    // that is not a ticket. A failed assertion returns from this helper alone: the failure is
    // recorded, but the calling test carries on.
    void write(const QString& client, const std::vector<SyntheticCredential>& credentials, bool configEntry = false)
    {
        ASSERT_EQ(writeSyntheticCache(m_context, m_cache.cacheName(), client, credentials, configEntry), 0);
    }

    UtcTime m_utc;
    // A realm that does not exist: nothing here talks to a KDC.
    ScopedEnv m_config{"KRB5_CONFIG",
                       QString::fromLocal8Bit(qgetenv("TAVRO_TEST_DATA")) + QStringLiteral("/krb5-factory-none.conf")};
    KerberosEnvironment m_cache;
    krb5_context m_context = nullptr;
};

// Follows two credentials through the listing: a renewable ticket-granting ticket, which also
// fills the record, and a forwarded service ticket with addresses, which gets a node only.
TEST_F(SyntheticListing, RecordAndNodesOfEveryCredential)
{
    const SyntheticCredential tgt = syntheticCredential(
        QStringLiteral("krbtgt/EXAMPLE.TEST@EXAMPLE.TEST"), kIssued, kIssued, kIssued + 10 * kHour,
        kIssued + 7 * 24 * kHour, TKT_FLG_FORWARDABLE | TKT_FLG_RENEWABLE | TKT_FLG_INITIAL | TKT_FLG_PRE_AUTH);
    // Raw addresses as Kerberos carries them, in network byte order: 4 bytes for IPv4 and 16 for
    // IPv6.
    QByteArray v4(4, 0), v6(16, 0);
    const uint32_t address = htonl(0x0a010203); // 10.1.2.3, only ever a text here
    // After htonl() the bytes lie in memory as 0a 01 02 03 on any host, which is what must come
    // out as 10.1.2.3.
    std::memcpy(v4.data(), &address, 4);
    inet_pton(AF_INET6, "2001:db8::5", v6.data());
    // Authentication at 09:15:02, start an hour later, end two hours later and no renewable end.
    // The session key and the ticket use different encryption types, so swapping them in the
    // detail line would fail the test.
    SyntheticCredential host{QStringLiteral("host/files.example.test@EXAMPLE.TEST"),
                             kIssued,
                             kIssued + kHour,
                             kIssued + 2 * kHour,
                             0,
                             TKT_FLG_FORWARDED | TKT_FLG_OK_AS_DELEGATE,
                             ENCTYPE_AES128_CTS_HMAC_SHA1_96,
                             ENCTYPE_AES256_CTS_HMAC_SHA384_192,
                             {{ADDRTYPE_INET, v4}, {ADDRTYPE_INET6, v6}}};
    write(QStringLiteral("alice@EXAMPLE.TEST"), {tgt, host}, true);

    const Listing listing = listDefaultCache();
    ASSERT_EQ(listing.code, 0);
    EXPECT_STREQ(listing.info.principal, "alice@EXAMPLE.TEST");
    EXPECT_EQ(listing.info.state, TICKETS_VALID);
    EXPECT_EQ(listing.info.issue_time, kIssued);
    // Lifetime and renew_till are spans in seconds, not points in time: 10 hours give 36000 and 7
    // days give 604800, while issue_time above is absolute.
    EXPECT_EQ(listing.info.lifetime, 10 * kHour);
    EXPECT_EQ(listing.info.renew_till, 7 * 24 * kHour);

    // The configuration entry is no ticket and is not listed.
    ASSERT_EQ(listing.texts.size(), 2u);
    // The columns are start, end, the renewable end in brackets and the server, with two spaces
    // between them.
    EXPECT_EQ(listing.texts[0],
              "Dec 21 09:15:02  Dec 21 19:15:02  [Dec 28 09:15:02]  krbtgt/EXAMPLE.TEST@EXAMPLE.TEST");
    EXPECT_EQ(listing.details[0],
              (std::vector<std::string>{"Session key: aes256-cts-hmac-sha1-96  Ticket: aes256-cts-hmac-sha1-96",
                                        "Ticket flags: forwardable, renewable, initial, pre-authenticated"}));
    // Issued at its start time, not its authentication time; not renewable, so no renewal column.
    EXPECT_EQ(listing.texts[1], "Dec 21 10:15:02  Dec 21 11:15:02  host/files.example.test@EXAMPLE.TEST");
    // Address lines come after the two fixed lines, one per address and in the order stored. The
    // first credential has no addresses and so stops at two lines.
    EXPECT_EQ(listing.details[1],
              (std::vector<std::string>{"Session key: aes128-cts-hmac-sha1-96  Ticket: aes256-cts-hmac-sha384-192",
                                        "Ticket flags: forwarded, ok as delegate", "Address: 10.1.2.3",
                                        "Address: 2001:db8::5"}));
}

TEST_F(SyntheticListing, TimesPastTheYear2038)
{
    // Ticket times are unsigned 32-bit seconds: they pass 2^31 on 2038-01-19 at 03:14:08 UTC, a ticket issued
    // an hour before that and one issued an hour after alike.
    constexpr uint32_t kSigned32End = 0x80000000u;
    // One ticket starts before the signed limit and ends after it, the other lies beyond it
    // entirely. As signed values, the end of the first would seem to come before its start.
    const struct
    {
        uint32_t issued;
        const char* text;
    } cases[] = {
        {kSigned32End - 3600, "Jan 19 02:14:08  Jan 19 12:14:08  [Jan 26 02:14:08]  krbtgt/EXAMPLE.TEST@EXAMPLE.TEST"},
        {kSigned32End + 3600, "Jan 19 04:14:08  Jan 19 14:14:08  [Jan 26 04:14:08]  krbtgt/EXAMPLE.TEST@EXAMPLE.TEST"},
    };
    for (const auto& c : cases) {
        // The sum is formed in unsigned arithmetic, where passing 2^31 is well defined, and is
        // converted afterwards. For the first case 2147480048 + 36000 gives 2147516048, which is
        // negative as a krb5_timestamp.
        const auto at = [&c](uint32_t offset) { return static_cast<krb5_timestamp>(c.issued + offset); };
        write(QStringLiteral("dave@EXAMPLE.TEST"),
              {syntheticCredential(QStringLiteral("krbtgt/EXAMPLE.TEST@EXAMPLE.TEST"), at(0), at(0), at(10 * kHour),
                                   at(7 * 24 * kHour), TKT_FLG_RENEWABLE | TKT_FLG_INITIAL)});
        const Listing listing = listDefaultCache();
        ASSERT_EQ(listing.code, 0);
        EXPECT_EQ(listing.info.state, TICKETS_VALID);
        EXPECT_EQ(listing.info.issue_time, c.issued);
        // The span has to come out as 36000 in both cases, although the first one has its two ends
        // on different sides of 2^31.
        EXPECT_EQ(listing.info.lifetime, 10u * kHour);
        EXPECT_EQ(listing.info.renew_till, 7u * 24 * kHour);
        ASSERT_EQ(listing.texts.size(), 1u);
        EXPECT_EQ(listing.texts[0], c.text);
    }
}

TEST_F(SyntheticListing, NoTicketGrantingTicketMeansNoTickets)
{
    // A service ticket alone, and a ticket-granting ticket of another realm: the client realm's TGT is missing.
    write(QStringLiteral("bob@EXAMPLE.TEST"),
          {syntheticCredential(QStringLiteral("HTTP/www.example.test@EXAMPLE.TEST"), kIssued, 0, kIssued + kHour),
           syntheticCredential(QStringLiteral("krbtgt/OTHER.TEST@EXAMPLE.TEST"), kIssued, 0, kIssued + kHour)});
    const Listing listing = listDefaultCache();
    ASSERT_EQ(listing.code, 0);
    EXPECT_STREQ(listing.info.principal, "bob@EXAMPLE.TEST");
    EXPECT_EQ(listing.info.state, TICKETS_NONE);
    EXPECT_EQ(listing.info.lifetime, 0);
    ASSERT_EQ(listing.texts.size(), 2u);
    // These credentials have a start time of 0, so the authentication time is shown as the start
    // instead of 1970.
    EXPECT_EQ(listing.texts[0], "Dec 21 09:15:02  Dec 21 10:15:02  HTTP/www.example.test@EXAMPLE.TEST");
    // The second detail line is present even without flags, and says so.
    EXPECT_EQ(listing.details[0][1], "Ticket flags: none");
}

// The full name has 150 + 13 = 163 characters. The record keeps the first 123 and a terminator, so
// the cut falls inside the name and the realm is lost.
TEST_F(SyntheticListing, LongPrincipalIsCutToTheRecord)
{
    const QString name = QString(150, QLatin1Char('n'));
    // Without any credential the principal can still be reported, because the cache itself records
    // its owner.
    write(name + QStringLiteral("@EXAMPLE.TEST"), {});
    const Listing listing = listDefaultCache();
    ASSERT_EQ(listing.code, 0);
    EXPECT_EQ(std::string(listing.info.principal), std::string(123, 'n'));
    EXPECT_TRUE(listing.texts.empty());
}

// A context passed in must be used and handed back, neither replaced nor freed: TearDown() still
// frees it.
TEST_F(SyntheticListing, CallerContextIsKeptAndUsed)
{
    write(QStringLiteral("carol@EXAMPLE.TEST"), {});
    // A copy of the pointer goes into the call, so a replacement would show up against m_context.
    krb5_context context = m_context;
    TicketInfo info;
    TicketList* list = nullptr;
    ASSERT_EQ(not_an_API_TavroKRB5GetTickets(&info, &list, &context), 0);
    EXPECT_EQ(context, m_context);
    EXPECT_STREQ(info.principal, "carol@EXAMPLE.TEST");
    // An empty cache yields a null list, so there is nothing to free here.
    EXPECT_EQ(list, nullptr);
}

struct BrokenCache
{
    // Becomes the last part of the test's name, where GoogleTest allows letters, digits and
    // underscores.
    const char* name;
    QByteArray contents;
    krb5_error_code code;
};

class BrokenCaches : public testing::TestWithParam<BrokenCache>
{
};

// Fills the record and the list pointer with junk first, to prove that a failing call overwrites
// both instead of leaving the caller with stale data.
TEST_P(BrokenCaches, GiveTheLibraryErrorAndNothingElse)
{
    KerberosEnvironment krb5;
    QFile file(krb5.cachePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().contents);
    // Closing flushes the buffered bytes; the library opens the file on its own and would
    // otherwise find it empty.
    file.close();

    TicketInfo info;
    std::memset(&info, 0x5a, sizeof info);
    // Not a usable address, just a value other than null, so a call that leaves the pointer
    // untouched is noticed.
    TicketList* list = reinterpret_cast<TicketList*>(0x1);
    krb5_context context = nullptr;
    EXPECT_EQ(not_an_API_TavroKRB5GetTickets(&info, &list, &context), GetParam().code);
    EXPECT_EQ(list, nullptr);
    const TicketInfo zero{};
    // Compares the whole record, so no field may keep any of the 0x5a bytes.
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    // The call started from a null context and created one; it belongs to the caller even though
    // the listing failed.
    krb5_free_context(context);
}

// Contents with the wrong version are told apart from contents that end too early: plain text
// gives KRB5_CCACHE_BADVNO, while an empty file and a header cut short give KRB5_CC_FORMAT.
INSTANTIATE_TEST_SUITE_P(
    Listing, BrokenCaches,
    testing::Values(BrokenCache{"Garbage", QByteArrayLiteral("this is not a credentials cache"), KRB5_CCACHE_BADVNO},
                    BrokenCache{"Empty", QByteArray(), KRB5_CC_FORMAT},
                    BrokenCache{"HeaderCutShort", QByteArray::fromHex("0504000c0001"), KRB5_CC_FORMAT}),
    [](const testing::TestParamInfo<BrokenCache>& param) { return std::string(param.param.name); });

// The environment names a cache file but does not create it. The record must still come back as a
// proper empty one.
TEST(Listing, NoCacheIsNoCredentialsCacheFound)
{
    KerberosEnvironment krb5;
    TicketInfo info;
    TicketList* list = nullptr;
    krb5_context context = nullptr;
    EXPECT_EQ(not_an_API_TavroKRB5GetTickets(&info, &list, &context), KRB5_FCC_NOFILE);
    // The context stays with the caller, also after an error.
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(info.state, TICKETS_NONE);
    EXPECT_STREQ(info.principal, "");
    EXPECT_EQ(list, nullptr);
    krb5_free_context(context);
}

// Here creating the context is what fails, so there is none to hand back and none to free, unlike
// with a missing cache.
TEST(Listing, UnreadableConfigurationGivesTheContextError)
{
    KerberosEnvironment krb5;
    ScopedEnv config("KRB5_CONFIG",
                     QString::fromLocal8Bit(qgetenv("TAVRO_TEST_DATA")) + QStringLiteral("/krb5-broken.conf"));
    TicketInfo info;
    TicketList* list = nullptr;
    krb5_context context = nullptr;
    EXPECT_EQ(not_an_API_TavroKRB5GetTickets(&info, &list, &context), KRB5_CONFIG_BADFORMAT);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(list, nullptr);
}

TEST(Listing, TicketsFromTheKdc)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    ASSERT_TRUE(kdc.kinit(kdc.userPrincipal, kdc.userPassword, krb5.cacheName(),
                          {QStringLiteral("-l"), QStringLiteral("1h"), QStringLiteral("-r"), QStringLiteral("2d")}));
    const Listing listing = listDefaultCache();
    ASSERT_EQ(listing.code, 0);
    EXPECT_EQ(QString::fromLocal8Bit(listing.info.principal), kdc.userPrincipal);
    EXPECT_EQ(listing.info.state, TICKETS_VALID);
    // Compared with some slack, because the requested end and the KDC's start time come from
    // separate readings of the clock.
    EXPECT_NEAR(listing.info.lifetime, kHour, kClockSlack);
    EXPECT_NEAR(listing.info.renew_till, 2 * 24 * kHour, kClockSlack);
    // kinit also stores a configuration entry, which is left out.
    ASSERT_EQ(listing.texts.size(), 1u);
    const QString tgt = QStringLiteral("krbtgt/%1@%1").arg(kdc.realm);
    // The times cannot be predicted, so just the end of the line is checked. The bracket closes
    // the renewal column and so shows that the ticket was listed as renewable.
    EXPECT_TRUE(QString::fromStdString(listing.texts[0]).endsWith(QStringLiteral("]  ") + tgt)) << listing.texts[0];
    EXPECT_EQ(listing.details[0],
              (std::vector<std::string>{"Session key: aes256-cts-hmac-sha1-96  Ticket: aes256-cts-hmac-sha1-96",
                                        "Ticket flags: renewable, initial, encrypted padata reply"}));
}

// Covers both forms of having nothing to free: a null list, as an empty cache gives, and no
// pointer at all.
TEST(Listing, FreeingAcceptsEmptyLists)
{
    TicketList* list = nullptr;
    EXPECT_EQ(not_an_API_TavroFreeTicketList(&list), 0);
    EXPECT_EQ(not_an_API_TavroFreeTicketList(nullptr), 0);
}

// The failing call must still reset its outputs, which is why they start out filled with junk.
TEST(Listing, NoAfsOnThisPlatform)
{
    TicketInfo info;
    std::memset(&info, 0x5a, sizeof info);
    TicketList* list = reinterpret_cast<TicketList*>(0x1);
    EXPECT_NE(not_an_API_TavroAFSGetToken(&info, &list, "example.test"), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(info.state, TICKETS_NONE);
}

// The members build on each other in the order of their declaration: the directory gives the path,
// and the path gives the KRBTKFILE value. Reordering them would read a member before it is
// constructed.
class Kerberos4Listing : public testing::Test
{
protected:
    UtcTime m_utc;
    KerberosEnvironment m_krb5;
    QString m_path = m_krb5.directory() + QStringLiteral("/tkt");
    ScopedEnv m_ticketFile{"KRBTKFILE", m_path};

    // The lifetime is the protocol's count of five-minute steps, not seconds. The ticket bytes are
    // mere filler.
    static tavro::krb4::Credential credential(const char* service, const char* instance, int lifetime, int32_t issued)
    {
        tavro::krb4::Credential c;
        c.service = service;
        c.instance = instance;
        c.realm = "EXAMPLE.TEST";
        c.lifetime = lifetime;
        c.kvno = 1;
        c.ticket.assign(32, 0x42);
        c.issueDate = issued;
        return c;
    }
};

TEST_F(Kerberos4Listing, TicketFileRecordAndNodes)
{
    tavro::krb4::TicketFile file;
    file.name = "alice";
    file.instance = "admin";
    file.credentials.push_back(credential("krbtgt", "EXAMPLE.TEST", 96, kIssued)); // 96 * 5 minutes: 8 hours
    file.credentials.push_back(credential("rcmd", "files", 12, kIssued + kHour));  // one hour
    ASSERT_EQ(tavro::krb4::writeTicketFile(m_path.toStdString(), file), 0);

    TicketInfo info;
    TicketList* list = nullptr;
    ASSERT_EQ(not_an_API_TavroKRB4GetTickets(&info, &list), 0);
    // The instance follows the name after a dot. The test sets no realm on the file itself; the
    // one expected here matches the tickets.
    EXPECT_STREQ(info.principal, "alice.admin@EXAMPLE.TEST");
    EXPECT_EQ(info.state, TICKETS_VALID);
    EXPECT_EQ(info.issue_time, kIssued);
    EXPECT_EQ(info.lifetime, 8 * kHour);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->text, "Dec 21 09:15:02  Dec 21 17:15:02  krbtgt.EXAMPLE.TEST@EXAMPLE.TEST");
    // Kerberos 4 nodes carry a text and no detail lines.
    EXPECT_EQ(list->detail_a, nullptr);
    EXPECT_EQ(list->item_count, 0);
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->next->text, "Dec 21 10:15:02  Dec 21 11:15:02  rcmd.files@EXAMPLE.TEST");
    EXPECT_EQ(list->next->next, nullptr);
    not_an_API_TavroFreeTicketList(&list);
}

// The ticket file chosen in the Kerberos 4 library is the one the listing reads: there is one
// choice in the process, not a copy in each library.
TEST_F(Kerberos4Listing, FollowsTheTicketFileTheKerberos4LibraryChose)
{
    const QByteArray library = qgetenv("TAVRO_BUILD_DIR") + "/lib/tavro/libostrel64.so";
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so the function has to be
    // fetched by name below.
    void* handle = ::dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using SetTicketFile = void (*)(const char*);
    const auto setTicketFile = reinterpret_cast<SetTicketFile>(::dlsym(handle, "krb_set_tkt_string"));
    ASSERT_NE(setTicketFile, nullptr);

    tavro::krb4::TicketFile file;
    file.name = "bob";
    file.credentials.push_back(credential("krbtgt", "EXAMPLE.TEST", 96, kIssued));
    // Differs from the path in KRBTKFILE, where no file exists. A listing that ignored the
    // library's choice would fail instead of finding bob.
    const std::string chosen = m_krb5.directory().toStdString() + "/chosen-tkt";
    ASSERT_EQ(tavro::krb4::writeTicketFile(chosen, file), 0);
    setTicketFile(chosen.c_str());

    TicketInfo info;
    TicketList* list = nullptr;
    EXPECT_EQ(not_an_API_TavroKRB4GetTickets(&info, &list), 0);
    EXPECT_STREQ(info.principal, "bob@EXAMPLE.TEST");
    not_an_API_TavroFreeTicketList(&list);

    // The choice holds for the whole process, so leaving it set would affect tests that run later.
    setTicketFile(nullptr); // back to KRBTKFILE, which names no file yet
    EXPECT_EQ(not_an_API_TavroKRB4GetTickets(&info, &list), KRB4_TKT_FIL_ACC);
    // The library stays loaded, as in the program, which never lets it go while the helper may ask it.
}

TEST_F(Kerberos4Listing, MissingAndDamagedTicketFiles)
{
    TicketInfo info;
    TicketList* list = nullptr;
    EXPECT_EQ(not_an_API_TavroKRB4GetTickets(&info, &list), KRB4_TKT_FIL_ACC);
    EXPECT_EQ(info.state, TICKETS_NONE);
    EXPECT_EQ(list, nullptr);

    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because of the zero byte inside: 5 + 1 + 5 = 11. Without it the write
    // would stop after "alice". The instance is left without its terminator.
    file.write("alice\0admin", 11); // cut off before the first ticket
    file.close();
    EXPECT_EQ(not_an_API_TavroKRB4GetTickets(&info, &list), KRB4_TKT_FIL_FMT);
    // The name could be read before the damage, but a failed listing must not report it.
    EXPECT_STREQ(info.principal, "");
    EXPECT_EQ(list, nullptr);
}

} // namespace
