// SPDX-License-Identifier: GPL-2.0-or-later
// Renew, destroy and import from the logon-session cache, on caches the test KDC filled.
#include "tests/helper/HelperTestSupport.h"
#include "tests/helper/SyntheticCache.h"
#include "tests/kdc/TestKdc.h"

#include "helper/CacheStore.h"
#include "helper/CredentialRequests.h"
#include "helper/TicketOperations.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tavro::test;

namespace {

// Fills credentials caches from the test KDC or by hand, runs the helper's renew, destroy, import
// and request calls on them, and reads the caches back to see what changed. The exported calls
// take no cache name: they work on the default cache from the environment, and import takes its
// source from a stored setting, so both have to be in place before the call. The base fixture
// supplies that environment and clears the setting after each test, and the parameterised fixtures
// derive from it. The last tests hold the cache's lock, or change the cache while a request is
// under way, to show that tickets are not overwritten then.
const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");

// An empty name removes the setting. TearDown() does this after tests that never stored one as
// well, so deleting a missing value has to count as success.
void setLogonSessionCache(const QString& name)
{
    tavro::RegistryStore store = tavro::RegistryStore::currentUser();
    if (name.isEmpty())
        ASSERT_TRUE(store.deleteValue(kSettingsKey, QStringLiteral("LogonSessionCache")));
    else
        ASSERT_TRUE(store.setString(kSettingsKey, QStringLiteral("LogonSessionCache"), name));
}

/// Every entry of a cache, configuration entries included, as "server" lines.
QStringList entries(const QString& cacheName)
{
    // Failures are not reported: the list is then empty or ends early, so a caller that compares
    // two lists needs another check that they hold something.
    QStringList servers;
    krb5_context context = nullptr;
    krb5_ccache cache = nullptr;
    krb5_cc_cursor cursor = nullptr;
    if (krb5_init_context(&context) != 0)
        return servers;
    // The cursor is opened after the name resolves, and is closed inside this branch alone, where
    // it is known to be valid.
    if (krb5_cc_resolve(context, cacheName.toUtf8().constData(), &cache) == 0 &&
        krb5_cc_start_seq_get(context, cache, &cursor) == 0) {
        krb5_creds creds;
        // The end of the cache and a read error both end the loop.
        while (krb5_cc_next_cred(context, cache, &cursor, &creds) == 0) {
            char* name = nullptr;
            if (krb5_unparse_name(context, creds.server, &name) == 0) {
                servers << QString::fromUtf8(name);
                krb5_free_unparsed_name(context, name);
            }
            // Each credential owns allocated contents, which must be released on every pass, also
            // when its name could not be formatted.
            krb5_free_cred_contents(context, &creds);
        }
        krb5_cc_end_seq_get(context, cache, &cursor);
    }
    // A file cache resolves even when the file is missing, so the handle may need closing although
    // no entry was read.
    if (cache)
        krb5_cc_close(context, cache);
    krb5_free_context(context);
    return servers;
}

class TicketOperations : public testing::Test
{
protected:
    // The setting lives in the user's store and not in the test's directory, so it would carry
    // over into the next test.
    void TearDown() override { setLogonSessionCache({}); }

    bool kinit(const QString& cache, const QStringList& options = {})
    {
        return m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, cache, options);
    }

    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
};

// The ticket is requested for one hour and renewable for two days, since the KDC renews only
// tickets marked renewable.
TEST_F(TicketOperations, RenewGivesFreshTimes)
{
    ASSERT_TRUE(kinit(m_krb5.cacheName(),
                      {QStringLiteral("-l"), QStringLiteral("1h"), QStringLiteral("-r"), QStringLiteral("2d")}));
    const Listing before = listDefaultCache();
    ASSERT_EQ(before.info.state, TICKETS_VALID);
    // The renewed ticket starts at the renewal, which must fall on a later second.
    QThread::sleep(1);
    // Renew and import return 1 for success and 0 for failure, while destroy returns 0 for success
    // and an error code otherwise.
    EXPECT_EQ(Tavro_renew(), 1);
    const Listing after = listDefaultCache();
    ASSERT_EQ(after.code, 0);
    EXPECT_STREQ(after.info.principal, before.info.principal);
    EXPECT_EQ(after.info.state, TICKETS_VALID);
    EXPECT_GT(after.info.issue_time, before.info.issue_time);
    EXPECT_NEAR(after.info.lifetime, 3600, kClockSlack);
    // The renewable end stays where it was.
    EXPECT_EQ(after.info.issue_time + after.info.renew_till, before.info.issue_time + before.info.renew_till);
    // The renewed ticket replaces the old one; a second node would mean that it had been added
    // beside it.
    EXPECT_EQ(after.texts.size(), 1u);
}

TEST_F(TicketOperations, RenewFailsWithoutRenewableTickets)
{
    // No cache exists yet, so the first failure is for lack of any tickets and the later one for
    // lack of a renewable ticket.
    EXPECT_EQ(Tavro_renew(), 0);
    // Well inside the KDC's longest lifetime: a request for the longest itself may come back renewable
    // (renewable-ok) when the KDC's clock has moved on by a second since the request was made.
    ASSERT_TRUE(kinit(m_krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("1h")}));
    const Listing before = listDefaultCache();
    ASSERT_EQ(before.info.renew_till, 0);
    EXPECT_EQ(Tavro_renew(), 0);
    // The tickets are left as they were.
    EXPECT_EQ(listDefaultCache().texts, before.texts);
}

TEST_F(TicketOperations, DestroyRemovesTheCache)
{
    ASSERT_TRUE(kinit(m_krb5.cacheName()));
    ASSERT_TRUE(QFile::exists(m_krb5.cachePath()));
    EXPECT_EQ(Tavro_kdestroy(), 0);
    EXPECT_FALSE(QFile::exists(m_krb5.cachePath()));
    // The second call finds nothing to destroy and passes on the library's code for a missing
    // file.
    EXPECT_EQ(Tavro_kdestroy(), KRB5_FCC_NOFILE);
}

TEST_F(TicketOperations, ImportCopiesTheLogonSessionCache)
{
    // Lies in the test's own directory next to the default cache, so the two are separate files.
    const QString logon = QStringLiteral("FILE:") + m_krb5.directory() + QStringLiteral("/logon_cc");
    ASSERT_TRUE(kinit(logon));
    setLogonSessionCache(logon);
    EXPECT_NE(Tavro_importable(), 0);
    EXPECT_EQ(Tavro_import(), 1);

    const Listing listing = listDefaultCache();
    ASSERT_EQ(listing.code, 0);
    EXPECT_EQ(QString::fromLocal8Bit(listing.info.principal), m_kdc.userPrincipal);
    EXPECT_EQ(listing.info.state, TICKETS_VALID);
    // Configuration entries come along too.
    EXPECT_EQ(entries(m_krb5.cacheName()), entries(logon));
    // The extra entries are the configuration entries. This also rules out that the comparison
    // above matched two empty lists.
    EXPECT_GT(entries(logon).size(), listing.texts.size());
}

// The default cache first holds another principal's tickets. Equal entries afterwards show that
// none of those are left and that nothing was merged.
TEST_F(TicketOperations, ImportReplacesOtherTickets)
{
    const QString logon = QStringLiteral("FILE:") + m_krb5.directory() + QStringLiteral("/logon_cc");
    ASSERT_TRUE(kinit(logon));
    const QString other = TestKdc::uniquePrincipalName(QStringLiteral("other"));
    ASSERT_TRUE(m_kdc.kinit(other, m_kdc.addPrincipal(other), m_krb5.cacheName()));
    setLogonSessionCache(logon);
    EXPECT_EQ(Tavro_import(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(listDefaultCache().info.principal), m_kdc.userPrincipal);
    EXPECT_EQ(entries(m_krb5.cacheName()), entries(logon));
}

// Source and target are the same cache here. An import that cleared the target before reading the
// source would lose the tickets, so the call must report success and change nothing.
TEST_F(TicketOperations, ImportOfTheDefaultCacheItselfLeavesItAlone)
{
    ASSERT_TRUE(kinit(m_krb5.cacheName()));
    const QStringList before = entries(m_krb5.cacheName());
    setLogonSessionCache(m_krb5.cachePath()); // the same cache, named without its type
    EXPECT_EQ(Tavro_import(), 1);
    EXPECT_EQ(entries(m_krb5.cacheName()), before);
}

struct NotImportable
{
    const char* name;
    QString cache;  // "%1" is the test's directory
    QString reason; // the start of what the library says, "%1" as above
};

// The base already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add that base a second time.
class LogonSessionCaches : public TicketOperations, public testing::WithParamInterface<NotImportable>
{
};

// Both hand-made caches are written for every case, and the parameter then picks one of them, a
// name that does not work, or no setting at all.
TEST_P(LogonSessionCaches, WithoutAValidTicketGrantingTicketThereIsNothingToImport)
{
    krb5_context context = nullptr;
    ASSERT_EQ(krb5_init_context(&context), 0);
    const krb5_timestamp now = static_cast<krb5_timestamp>(std::time(nullptr));
    const QString realm = m_kdc.realm;
    // An expired ticket-granting ticket and a service ticket without one.
    ASSERT_EQ(writeSyntheticCache(
                  context, QStringLiteral("FILE:%1/expired").arg(m_krb5.directory()), m_kdc.userPrincipal,
                  {syntheticCredential(QStringLiteral("krbtgt/%1@%1").arg(realm), now - 7200, 0, now - 3600)}, true),
              0);
    // This ticket is valid for another hour, so the refusal comes from the missing ticket-granting
    // ticket and not from expiry.
    ASSERT_EQ(writeSyntheticCache(
                  context, QStringLiteral("FILE:%1/service").arg(m_krb5.directory()), m_kdc.userPrincipal,
                  {syntheticCredential(QStringLiteral("host/x.example.test@%1").arg(realm), now, 0, now + 3600)},
                  false),
              0);
    krb5_free_context(context);

    // QString::arg() prints a warning when the text has no placeholder, as with "MSLSA:" or the
    // empty name, hence the check.
    const QString cache =
        GetParam().cache.contains(QStringLiteral("%1")) ? GetParam().cache.arg(m_krb5.directory()) : GetParam().cache;
    setLogonSessionCache(cache);
    EXPECT_EQ(Tavro_importable(), 0);
    EXPECT_EQ(Tavro_import(), 0);
    // A refused import must not leave a new, empty default cache.
    EXPECT_EQ(listDefaultCache().code, KRB5_FCC_NOFILE);
    QString why;
    // Called directly because the exported function returns a number and no reason.
    EXPECT_EQ(tavro::helper::importLogonSession(&why), 0);
    QString reason = GetParam().reason;
    reason.replace(QStringLiteral("%1"), m_krb5.directory());
    // Just the start is compared; for two of the cases the expected text stops at "user@", before
    // the realm.
    EXPECT_TRUE(why.startsWith(reason)) << why.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    TicketOperations, LogonSessionCaches,
    testing::Values(NotImportable{"NoSetting", QString(), QStringLiteral("No logon-session cache is set")},
                    NotImportable{"NoSuchCache", QStringLiteral("FILE:%1/none"),
                                  QStringLiteral("The logon-session cache FILE:%1/none holds no tickets: "
                                                 "No credentials cache found")},
                    NotImportable{"UnknownType", QStringLiteral("MSLSA:"),
                                  QStringLiteral("The logon-session cache MSLSA: cannot be opened: Unknown "
                                                 "credential cache type")},
                    NotImportable{"Expired", QStringLiteral("FILE:%1/expired"),
                                  QStringLiteral("The ticket-granting ticket of user@")},
                    NotImportable{"NoTicketGrantingTicket", QStringLiteral("FILE:%1/service"),
                                  QStringLiteral("The logon-session cache FILE:%1/service holds no "
                                                 "ticket-granting ticket of user@")}),
    [](const testing::TestParamInfo<NotImportable>& param) { return std::string(param.param.name); });

enum class CacheKind { SymbolicLink, Collection, Keyring };

struct KindCase
{
    const char* name;
    CacheKind kind;
};

void PrintTo(const KindCase& c, std::ostream* out)
{
    *out << c.name;
}

class CacheKinds : public TicketOperations, public testing::WithParamInterface<KindCase>
{
};

// Runs the same renewal and destruction on caches that are not a plain file: one reached through a
// symbolic link, a directory collection and a kernel keyring.
TEST_P(CacheKinds, RenewAndDestroyKeepTheCachesShape)
{
    const QString directory = m_krb5.directory();
    QString name;
    // Stays empty for the keyring, which skips the file check at the end.
    QString file; // where the tickets live
    switch (GetParam().kind) {
    case CacheKind::SymbolicLink:
        name = QStringLiteral("FILE:") + directory + QStringLiteral("/link");
        file = directory + QStringLiteral("/target");
        break;
    case CacheKind::Collection:
        name = QStringLiteral("DIR:") + directory + QStringLiteral("/collection");
        file = directory + QStringLiteral("/collection/tkt");
        break;
    case CacheKind::Keyring:
        // The process number keeps test runs that share a session keyring apart.
        name = QStringLiteral("KEYRING:session:tavro-%1").arg(::getpid());
        break;
    }
    // kinit would replace a link by a file of its own: the link comes after the tickets.
    const QString filled = GetParam().kind == CacheKind::SymbolicLink ? QStringLiteral("FILE:") + file : name;
    // A system without a usable session keyring skips that case; for the file-based kinds a failed
    // kinit is a real failure.
    if (!kinit(filled, {QStringLiteral("-l"), QStringLiteral("1h"), QStringLiteral("-r"), QStringLiteral("2d")})) {
        if (GetParam().kind == CacheKind::Keyring)
            GTEST_SKIP() << "no session keyring to keep a cache in here";
        FAIL() << "kinit into " << filled.toStdString();
    }
    if (GetParam().kind == CacheKind::SymbolicLink) {
        ASSERT_TRUE(QFile::link(file, directory + QStringLiteral("/link")));
    }
    // Takes the place of the fixture's own cache until the test ends, so the listing and the calls
    // below work on this one.
    const ScopedEnv cache("KRB5CCNAME", name);
    // A keyring keeps no file for the lock to lie beside: it goes into the session's runtime directory.
    const ScopedEnv runtime("XDG_RUNTIME_DIR", directory);
    const Listing before = listDefaultCache();
    ASSERT_EQ(before.info.state, TICKETS_VALID);
    QThread::sleep(1);
    QString why;
    EXPECT_EQ(tavro::helper::renewTickets(&why), 1) << why.toStdString();
    const Listing after = listDefaultCache();
    EXPECT_GT(after.info.issue_time, before.info.issue_time);
    // Writing a new file and renaming it over the link's name would turn the link into a regular
    // file and leave the target with the old tickets.
    if (GetParam().kind == CacheKind::SymbolicLink) {
        EXPECT_TRUE(QFileInfo(directory + QStringLiteral("/link")).isSymLink());
    } else if (GetParam().kind == CacheKind::Collection) {
        // Hidden files are included, so a lock or temporary file left inside the collection would
        // be noticed. The expected names are in the sorted order that entryList() gives.
        EXPECT_EQ(QDir(directory + QStringLiteral("/collection")).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("primary"), QStringLiteral("tkt")}));
    }

    // Through a link, the tickets themselves go, not just the link to them.
    EXPECT_EQ(Tavro_kdestroy(), 0);
    if (!file.isEmpty()) {
        EXPECT_FALSE(QFile::exists(file));
    }
    EXPECT_NE(listDefaultCache().code, 0);
}

INSTANTIATE_TEST_SUITE_P(TicketOperations, CacheKinds,
                         testing::Values(KindCase{"SymbolicLink", CacheKind::SymbolicLink},
                                         KindCase{"Collection", CacheKind::Collection},
                                         KindCase{"Keyring", CacheKind::Keyring}),
                         [](const testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

// Plays a second process that holds the cache's lock, and checks that renew and destroy both give
// up without touching the file.
TEST_F(TicketOperations, ALockThatStaysTakenEndsTheWaitWithAMessage)
{
    ASSERT_TRUE(kinit(m_krb5.cacheName(),
                      {QStringLiteral("-l"), QStringLiteral("1h"), QStringLiteral("-r"), QStringLiteral("2d")}));
    // The lock lies beside the cache file and is named after it, with a leading dot. If that
    // naming changes, this test locks a file that nobody else looks at.
    const QByteArray lockPath = QFile::encodeName(m_krb5.directory() + QStringLiteral("/.ccache.tavro-lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // A flock() lock belongs to the open file, not to the process, so it also blocks the library's
    // own open of the same path within this process.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const QByteArray before = [&] {
        QFile file(m_krb5.cachePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // The waiting time is shared by the whole process, so it is saved here and put back at the
    // end.
    const auto wait = tavro::helper::CacheStore::lockWait();
    // Keeps the test short. The 200 milliseconds return as "0.2 seconds" in the message expected
    // below.
    tavro::helper::CacheStore::setLockWait(std::chrono::milliseconds(200));
    QString why;
    EXPECT_EQ(tavro::helper::renewTickets(&why), 0);
    // The KDC has already answered by then: the message speaks of renewed tickets that could not
    // be stored.
    EXPECT_EQ(why, QStringLiteral("The renewed tickets of %1 were not stored: another Tavro is still working on %2 "
                                  "after 0.2 seconds of waiting; try again later")
                       .arg(m_kdc.userPrincipal, m_krb5.cacheName()));
    EXPECT_NE(Tavro_kdestroy(), 0);
    QFile file(m_krb5.cachePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);

    ::close(lock);
    // Closing the descriptor released the lock, so the same call now succeeds.
    EXPECT_EQ(tavro::helper::renewTickets(&why), 1) << why.toStdString();
    tavro::helper::CacheStore::setLockWait(wait);
}

enum class Meanwhile { Destroy, GetForAnother };

class GetOvertaken : public TicketOperations, public testing::WithParamInterface<Meanwhile>
{
};

// Changes the cache between the start of a request and the storing of its tickets. The request
// must notice and drop its own tickets instead of undoing the newer change.
TEST_P(GetOvertaken, WhatHappensWhileTheKdcAnswersWins)
{
    // The cache has to hold tickets beforehand, or the case that destroys them would have nothing
    // to destroy.
    ASSERT_TRUE(kinit(m_krb5.cacheName()));
    const QString other = TestKdc::uniquePrincipalName(QStringLiteral("overtaking"));
    const QString otherPassword = m_kdc.addPrincipal(other);

    // The library asks for the password in the middle of the request, after the cache was looked at.
    class Meddler : public tavro::helper::Prompter
    {
    public:
        std::function<void()> meddle;
        QByteArray password;
        krb5_error_code prompt(krb5_context, const char*, const char*, int count, krb5_prompt prompts[]) override
        {
            // Runs before the answer is filled in, so the change to the cache is complete before
            // the request can go on.
            meddle();
            for (int i = 0; i < count; ++i) {
                std::memcpy(prompts[i].reply->data, password.constData(), size_t(password.size()));
                // The length must be set to the number of bytes written, because on entry it holds
                // the size of the buffer.
                prompts[i].reply->length = unsigned(password.size());
            }
            return 0;
        }
    } meddler;
    meddler.password = m_kdc.userPassword.toUtf8();
    meddler.meddle = [&] {
        if (GetParam() == Meanwhile::Destroy) {
            EXPECT_EQ(Tavro_kdestroy(), 0);
        } else {
            EXPECT_TRUE(m_kdc.kinit(other, otherPassword, m_krb5.cacheName()));
        }
    };
    // The empty secret makes the library ask for the password. With one supplied, the prompter
    // would not be called and nothing would change midway.
    const tavro::helper::RequestOutcome outcome = tavro::helper::requestTickets(
        m_kdc.userPrincipal, tavro::helper::Secret(), tavro::helper::TicketOptions(), &meddler, nullptr);
    EXPECT_FALSE(outcome.done);
    // The message depends on what was found in place of the earlier tickets: no cache, or tickets
    // of a different principal, who is then named.
    const QString reason =
        GetParam() == Meanwhile::Destroy
            ? QStringLiteral("the tickets in %1 were destroyed meanwhile").arg(m_krb5.cacheName())
            : QStringLiteral("%1 now holds the tickets of %2@%3").arg(m_krb5.cacheName(), other, m_kdc.realm);
    EXPECT_EQ(outcome.message, QStringLiteral("The new tickets were not stored: ") + reason);
    // Compares two truth values: after the destruction there must be no cache to list, and after
    // the other kinit its tickets must still be there.
    EXPECT_EQ(listDefaultCache().code == 0, GetParam() == Meanwhile::GetForAnother);
}

INSTANTIATE_TEST_SUITE_P(TicketOperations, GetOvertaken, testing::Values(Meanwhile::Destroy, Meanwhile::GetForAnother),
                         [](const testing::TestParamInfo<Meanwhile>& param) {
                             return std::string(param.param == Meanwhile::Destroy ? "Destroy" : "GetForAnother");
                         });

} // namespace
