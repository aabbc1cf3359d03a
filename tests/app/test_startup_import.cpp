// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up's import of the logon-session tickets, with the real libraries and the test KDC.
#include "app/CTavroApp.h"
#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "platform/RegistryStore.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using tavro::RegistryStore;
using tavro::test::KerberosEnvironment;
using tavro::test::ScopedEnv;
using tavro::test::TestKdc;

namespace {

// Starts the program beside a logon-session cache that holds the test user's tickets, and checks
// whether start-up brings them into the default cache. A case sets the import mode and may fill
// the default cache beforehand or change the letter case of the default realm. Caches,
// configuration and settings must all be in place before InitInstance, which does the import. The
// outcome is then read from two sides: the lsaImported flag and the default principal that klist
// reports.
struct ImportCase
{
    const char* what;
    quint32 mode;
    bool lowerCaseDefaultRealm;
    bool ticketsAlready;
    bool imported;
};

class StartupImport : public testing::TestWithParam<ImportCase>
{
protected:
    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
};

TEST_P(StartupImport, ImportsOnlyWhenTheModeAndTheRealmsSaySo)
{
    const ImportCase& c = GetParam();
    const QString logon = QStringLiteral("FILE:") + m_krb5.directory() + QStringLiteral("/logon_cc");
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, logon));
    if (c.ticketsAlready) {
        // A different principal, so that the klist check below can tell these tickets from
        // imported ones.
        const QString other = TestKdc::uniquePrincipalName(QStringLiteral("startup"));
        ASSERT_TRUE(m_kdc.kinit(other, m_kdc.addPrincipal(other), m_krb5.cacheName()));
    }

    // A configuration whose default realm differs from the tickets' realm only in letter case.
    std::optional<ScopedEnv> config;
    if (c.lowerCaseDefaultRealm) {
        QFile original(m_kdc.krb5Config);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        QByteArray text = original.readAll();
        // Only the default_realm entry changes. The pattern has to match the file's spacing
        // exactly, or the replacement does nothing.
        text.replace("default_realm = " + m_kdc.realm.toUtf8(), "default_realm = " + m_kdc.realm.toLower().toUtf8());
        const QString path = m_krb5.directory() + QStringLiteral("/krb5-lower.conf");
        QFile lower(path);
        ASSERT_TRUE(lower.open(QIODevice::WriteOnly));
        lower.write(text);
        // Closing flushes the text to disk before the Kerberos library reads the file.
        lower.close();
        // The optional is declared outside this block so that the changed environment lasts
        // through the application's run.
        config.emplace("KRB5_CONFIG", path);
    }

    RegistryStore store = RegistryStore::currentUser();
    // This setting also makes start-up load the logon-session support, hence the check of
    // hSecur32Lib below.
    ASSERT_TRUE(store.setString(QStringLiteral("Software\\Vexa\\Tavro32\\Settings"),
                                QStringLiteral("LogonSessionCache"), logon));
    ASSERT_TRUE(store.setDword(QStringLiteral("Software\\Vexa\\TicketHelper\\Defaults"), QStringLiteral("mslsa_import"),
                               c.mode));

    // A global that outlives the application, so an import in an earlier case would otherwise
    // count here.
    lsaImported = 0;
    int argc = 1;
    char name[] = "tavro";
    char* argv[] = {name, nullptr};
    {
        CTavroApp app(argc, argv);
        // With no option on the command line start-up goes on and returns 1.
        ASSERT_EQ(app.InitInstance(), 1);
        EXPECT_FALSE(app.commandLineOperationDone());
        ASSERT_NE(hSecur32Lib, nullptr);
        EXPECT_EQ(lsaImported.load(), c.imported ? 1 : 0);
    }
    // Read after the application is gone, so this is what really stayed in the cache.
    const QString klist = m_kdc.klist(m_krb5.cacheName());
    EXPECT_EQ(klist.contains(QStringLiteral("Default principal: ") + m_kdc.userPrincipal), c.imported)
        << klist.toStdString();
    // The program let go of everything it bound.
    EXPECT_EQ(hTavroLib, nullptr);
    EXPECT_EQ(krb5Context, nullptr);
}

// Mode 1 imports whatever the realm, mode 2 only if the realms match to the letter, and the
// unknown mode 3 acts like 0. The case with tickets already there uses mode 1, so nothing but
// those tickets can hold the import back.
INSTANTIATE_TEST_SUITE_P(Cases, StartupImport,
                         testing::Values(ImportCase{"never", 0, false, false, false},
                                         ImportCase{"always", 1, false, false, true},
                                         ImportCase{"same_realm", 2, false, false, true},
                                         ImportCase{"realm_differs_in_case", 2, true, false, false},
                                         ImportCase{"tickets_already_there", 1, false, true, false},
                                         ImportCase{"unknown_mode", 3, false, false, false}),
                         [](const testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.what); });

} // namespace
