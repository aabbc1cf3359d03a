// SPDX-License-Identifier: GPL-2.0-or-later
// The test-realm toolkit other tests build on: principals, kinit/klist, and the environment it sets and restores.
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <stdexcept>

using namespace tavro::test;

namespace {

// std::getenv returns null for an unset variable, and a std::string may not be built from null.
// The marker text also keeps "unset" apart from "set to empty", which the restore test below
// relies on.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

TEST(TestKdcSupport, AddedPrincipalGetsTicketsAndIsReplacedByTheNextAdd)
{
    const TestKdc& kdc = TestKdc::shared();
    const KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("support"));
    const QString first = kdc.addPrincipal(name);
    // The same name is added twice without being deleted in between. The second add must leave one
    // principal whose only valid password is the second one.
    const QString second = kdc.addPrincipal(name);
    ASSERT_EQ(second.size(), 20);
    EXPECT_NE(first, second);

    // The stale password is tried first, while the cache is still empty. After a successful kinit,
    // klist would list tickets either way and could not show that the refused attempt stored none.
    EXPECT_FALSE(kdc.kinit(name, first, krb5.cacheName()));
    EXPECT_TRUE(kdc.klist(krb5.cacheName()).isEmpty());
    ASSERT_TRUE(kdc.kinit(name, second, krb5.cacheName(), {QStringLiteral("-r"), QStringLiteral("7d")}));
    const QString tickets = kdc.klist(krb5.cacheName(), {QStringLiteral("-f")});
    EXPECT_TRUE(tickets.startsWith(
        QStringLiteral("Ticket cache: %1\nDefault principal: %2@%3\n").arg(krb5.cacheName(), name, kdc.realm)))
        << tickets.toStdString();
    EXPECT_TRUE(tickets.contains(QStringLiteral("krbtgt/%1@%1").arg(kdc.realm))) << tickets.toStdString();
    EXPECT_TRUE(tickets.contains(QStringLiteral("Flags: RI"))) << tickets.toStdString();
}

TEST(TestKdcSupport, KadminOptionsOverrideTheDefaults)
{
    const TestKdc& kdc = TestKdc::shared();
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("options"));
    // Added without options first, so that the seven days checked next are the toolkit's own
    // default and the second add has something to override.
    kdc.addPrincipal(name);
    EXPECT_TRUE(kdc.kadminLocal(QStringLiteral("getprinc ") + name)
                    .contains(QStringLiteral("Maximum renewable life: 7 days 00:00:00\n")));

    kdc.addPrincipal(name, {QStringLiteral("-maxrenewlife"), QStringLiteral("2 hours"), QStringLiteral("-allow_tix")});
    const QString entry = kdc.kadminLocal(QStringLiteral("getprinc ") + name);
    EXPECT_TRUE(entry.contains(QStringLiteral("Maximum renewable life: 0 days 02:00:00\n"))) << entry.toStdString();
    // The line end right after the name makes this an exact match: DISALLOW_ALL_TIX, which
    // -allow_tix sets, has to be the only attribute.
    EXPECT_TRUE(entry.contains(QStringLiteral("Attributes: DISALLOW_ALL_TIX\n"))) << entry.toStdString();
}

TEST(TestKdcSupport, KadminRefusalFailsTheTest)
{
    // The statement of EXPECT_NONFATAL_FAILURE may not use local variables.
    static bool threw = false;
    // The macro passes only if the statement records exactly one non-fatal failure containing the
    // given text. addPrincipal reports that failure and throws as well, so the exception is caught
    // inside the statement and remembered in the static flag.
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                TestKdc::shared().addPrincipal(QStringLiteral("bad"), {QStringLiteral("-nosuchoption")});
            } catch (const std::runtime_error&) {
                threw = true;
            }
        },
        "kadmin.local could not add bad@");
    EXPECT_TRUE(threw);
}

TEST(TestKdcSupport, KerberosEnvironmentRestoresWhatWasThere)
{
    const TestKdc& kdc = TestKdc::shared();
    // The two outer variables cover both starting states: one with a value to put back, and one
    // that a null QString leaves unset and that must be unset again, not empty.
    const ScopedEnv cache("KRB5CCNAME", QStringLiteral("FILE:/nonexistent/before"));
    const ScopedEnv config("KRB5_CONFIG", QString());
    QString directory;
    {
        const KerberosEnvironment krb5(kdc);
        // Copied out because krb5 is gone by the time the folder's removal is checked.
        directory = krb5.directory();
        EXPECT_EQ(environment("KRB5_CONFIG"), kdc.krb5Config.toStdString());
        EXPECT_EQ(environment("KRB5CCNAME"), krb5.cacheName().toStdString());
        EXPECT_EQ(krb5.cacheName(), QStringLiteral("FILE:") + krb5.cachePath());
        EXPECT_TRUE(krb5.cachePath().startsWith(directory + QLatin1Char('/')));
        // The environment only names a cache. The file does not exist until something such as
        // kinit writes it.
        EXPECT_FALSE(QFile::exists(krb5.cachePath()));
    }
    EXPECT_EQ(environment("KRB5CCNAME"), "FILE:/nonexistent/before");
    EXPECT_EQ(environment("KRB5_CONFIG"), "<unset>");
    EXPECT_FALSE(QFile::exists(directory));
}

} // namespace
