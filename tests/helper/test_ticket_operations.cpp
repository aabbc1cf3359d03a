// SPDX-License-Identifier: GPL-2.0-or-later
// Renew, destroy and import from the logon-session cache, on caches the test KDC filled.
#include "tests/helper/HelperTestSupport.h"
#include "tests/helper/SyntheticCache.h"
#include "tests/kdc/TestKdc.h"

#include "platform/RegistryStore.h"

#include <QFile>
#include <QThread>

#include <ctime>

using namespace tavro::test;

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");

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
    QStringList servers;
    krb5_context context = nullptr;
    krb5_ccache cache = nullptr;
    krb5_cc_cursor cursor = nullptr;
    if (krb5_init_context(&context) != 0)
        return servers;
    if (krb5_cc_resolve(context, cacheName.toUtf8().constData(), &cache) == 0 &&
        krb5_cc_start_seq_get(context, cache, &cursor) == 0) {
        krb5_creds creds;
        while (krb5_cc_next_cred(context, cache, &cursor, &creds) == 0) {
            char* name = nullptr;
            if (krb5_unparse_name(context, creds.server, &name) == 0) {
                servers << QString::fromUtf8(name);
                krb5_free_unparsed_name(context, name);
            }
            krb5_free_cred_contents(context, &creds);
        }
        krb5_cc_end_seq_get(context, cache, &cursor);
    }
    if (cache)
        krb5_cc_close(context, cache);
    krb5_free_context(context);
    return servers;
}

class TicketOperations : public testing::Test
{
protected:
    void TearDown() override { setLogonSessionCache({}); }

    bool kinit(const QString& cache, const QStringList& options = {})
    {
        return m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, cache, options);
    }

    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
};

TEST_F(TicketOperations, RenewGivesFreshTimes)
{
    ASSERT_TRUE(kinit(m_krb5.cacheName(),
                      {QStringLiteral("-l"), QStringLiteral("1h"), QStringLiteral("-r"), QStringLiteral("2d")}));
    const Listing before = listDefaultCache();
    ASSERT_EQ(before.info.state, TICKETS_VALID);
    // The renewed ticket starts at the renewal, which must fall on a later second.
    QThread::sleep(1);
    EXPECT_EQ(Tavro_renew(), 1);
    const Listing after = listDefaultCache();
    ASSERT_EQ(after.code, 0);
    EXPECT_STREQ(after.info.principal, before.info.principal);
    EXPECT_EQ(after.info.state, TICKETS_VALID);
    EXPECT_GT(after.info.issue_time, before.info.issue_time);
    EXPECT_NEAR(after.info.lifetime, 3600, kClockSlack);
    // The renewable end stays where it was.
    EXPECT_EQ(after.info.issue_time + after.info.renew_till, before.info.issue_time + before.info.renew_till);
    EXPECT_EQ(after.texts.size(), 1u);
}

TEST_F(TicketOperations, RenewFailsWithoutRenewableTickets)
{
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
    EXPECT_EQ(Tavro_kdestroy(), KRB5_FCC_NOFILE);
}

TEST_F(TicketOperations, ImportCopiesTheLogonSessionCache)
{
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
    EXPECT_GT(entries(logon).size(), listing.texts.size());
}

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
    QString cache; // "%1" is the test's directory
};

class LogonSessionCaches : public TicketOperations, public testing::WithParamInterface<NotImportable>
{
};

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
    ASSERT_EQ(writeSyntheticCache(
                  context, QStringLiteral("FILE:%1/service").arg(m_krb5.directory()), m_kdc.userPrincipal,
                  {syntheticCredential(QStringLiteral("host/x.example.test@%1").arg(realm), now, 0, now + 3600)},
                  false),
              0);
    krb5_free_context(context);

    const QString cache =
        GetParam().cache.contains(QStringLiteral("%1")) ? GetParam().cache.arg(m_krb5.directory()) : GetParam().cache;
    setLogonSessionCache(cache);
    EXPECT_EQ(Tavro_importable(), 0);
    EXPECT_EQ(Tavro_import(), 0);
    EXPECT_EQ(listDefaultCache().code, KRB5_FCC_NOFILE);
}

INSTANTIATE_TEST_SUITE_P(TicketOperations, LogonSessionCaches,
                         testing::Values(NotImportable{"NoSetting", QString()},
                                         NotImportable{"NoSuchCache", QStringLiteral("FILE:%1/none")},
                                         NotImportable{"UnknownType", QStringLiteral("MSLSA:")},
                                         NotImportable{"Expired", QStringLiteral("FILE:%1/expired")},
                                         NotImportable{"NoTicketGrantingTicket", QStringLiteral("FILE:%1/service")}),
                         [](const testing::TestParamInfo<NotImportable>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
