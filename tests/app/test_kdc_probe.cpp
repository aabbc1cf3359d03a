// SPDX-License-Identifier: GPL-2.0-or-later
// The KDC probe against a realm of the test's own, whose KDC it stops and whose probe principal it creates.
#include "app/KdcProbe.h"
#include "app/LibraryBinding.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include <atomic>
#include <thread>

using tavro::test::KerberosEnvironment;
using tavro::test::PrivateKdc;

namespace {

constexpr const char* kRealm = "PROBE.TEST";

/// The probe's answer, from a thread of its own: it must never run on the window thread.
int probeOffTheWindowThread()
{
    std::atomic<int> answer{-1};
    std::thread worker([&answer] { answer = KdcProbe(); });
    worker.join();
    return answer;
}

void probeOnAWindowThread()
{
    int argc = 1;
    char name[] = "probe";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    KdcProbe();
}

krb5_error_code KRB5_CALLCONV noRandomBytes(krb5_context, krb5_data*)
{
    return KRB5_CRYPTO_INTERNAL;
}

class KdcProbeTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_kdc = new PrivateKdc(QLatin1String(kRealm));
        const LibraryFiles files = LibraryFiles::installed();
        ASSERT_EQ(
            BindLibraryFunctions(QFile::encodeName(files.krb5).constData(), krb5Functions, &hKrb5Lib, nullptr, 1, 0, 1),
            1);
    }
    static void TearDownTestSuite()
    {
        UnbindLibraryFunctions(krb5Functions, hKrb5Lib);
        hKrb5Lib = nullptr;
        delete s_kdc;
        s_kdc = nullptr;
    }
    void TearDown() override { s_kdc->kdc().kadminLocal(QStringLiteral("delprinc -force KERBEROS-KDC-PROBE")); }

    const tavro::test::TestKdc& kdc() const { return s_kdc->kdc(); }

    static inline PrivateKdc* s_kdc = nullptr;
};

TEST_F(KdcProbeTest, AKdcThatRefusesTheProbeAnswers)
{
    KerberosEnvironment environment(kdc());
    // Unknown to the KDC.
    EXPECT_EQ(probeOffTheWindowThread(), 1);
    // Known, with pre-authentication: the random password fails it.
    kdc().addPrincipal(QStringLiteral("KERBEROS-KDC-PROBE"), {QStringLiteral("+requires_preauth")});
    EXPECT_EQ(probeOffTheWindowThread(), 1);
}

TEST_F(KdcProbeTest, TheRealmIsTheCachePrincipals)
{
    KerberosEnvironment environment(kdc());
    ASSERT_TRUE(kdc().kinit(kdc().userPrincipal, kdc().userPassword, environment.cacheName()));
    // The configuration names a default realm that has no KDC; the tickets' realm has one.
    QFile original(kdc().krb5Config);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray text = original.readAll();
    text.replace(QByteArray("default_realm = ") + kRealm, "default_realm = NOWHERE.TEST");
    const QString config = environment.directory() + QStringLiteral("/krb5.conf");
    QFile copy(config);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(text);
    copy.close();
    tavro::test::ScopedEnv configEnv("KRB5_CONFIG", config);
    EXPECT_EQ(probeOffTheWindowThread(), 1);
}

TEST_F(KdcProbeTest, TicketsForTheProbeAreNoAnswer)
{
    KerberosEnvironment environment(kdc());
    // Without pre-authentication the KDC hands out tickets, which the random password cannot open.
    kdc().addPrincipal(QStringLiteral("KERBEROS-KDC-PROBE"), {QStringLiteral("-requires_preauth")});
    EXPECT_EQ(probeOffTheWindowThread(), 0);
}

TEST_F(KdcProbeTest, WithoutRandomBytesTheFallbackPasswordIsUsed)
{
    KerberosEnvironment environment(kdc());
    kdc().addPrincipal(QStringLiteral("KERBEROS-KDC-PROBE"), {QStringLiteral("+requires_preauth")});
    kdc().kadminLocal(QStringLiteral("cpw -pw xxxxxxxxxxxxxxxx KERBEROS-KDC-PROBE"));
    const auto random = pkrb5_c_random_make_octets;
    pkrb5_c_random_make_octets = noRandomBytes;
    // The KDC takes the fallback password and issues tickets: that is no refusal.
    EXPECT_EQ(probeOffTheWindowThread(), 0);
    pkrb5_c_random_make_octets = random;
    EXPECT_EQ(probeOffTheWindowThread(), 1);
}

TEST_F(KdcProbeTest, WithoutKerberosOrAKdcThereIsNoAnswer)
{
    KerberosEnvironment environment(kdc());
    const auto init = pkrb5_init_context;
    pkrb5_init_context = nullptr;
    EXPECT_EQ(probeOffTheWindowThread(), 0);
    pkrb5_init_context = init;

    // Kept last: the realm's KDC does not come back.
    s_kdc->stop();
    EXPECT_EQ(probeOffTheWindowThread(), 0);
}

// A suite of its own: the child that dies must not have started a realm, which would outlive it.
TEST(KdcProbeDeathTest, OnTheWindowThreadItIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(probeOnAWindowThread(), "window thread");
}

} // namespace
