// SPDX-License-Identifier: GPL-2.0-or-later
// Where the ticket dialogs do their Kerberos work: asking for the default realm may wait for the DNS
// (dns_lookup_realm, or the host's domain), so it never runs on the window thread.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/ScopedEnv.h"
#include "tests/kdc/TestKdc.h"

#include "helper/ChangePasswordDialog.h"
#include "helper/CredentialRequests.h"
#include "helper/KinitDialog.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

using namespace tavro::test;

namespace {

std::atomic<int> g_onWindowThread{0};
std::atomic<int> g_lookups{0};

// While held, a lookup waits here, as a lookup that waits for a silent DNS server would.
std::mutex g_holdMutex;
std::condition_variable g_holdReleased;
bool g_hold = false;

void hold(bool on)
{
    {
        std::lock_guard<std::mutex> lock(g_holdMutex);
        g_hold = on;
    }
    g_holdReleased.notify_all();
}

} // namespace

// Stands in front of the library's own function for the code of this program (linked into this test), so
// that the test sees from which thread the dialogs ask, and can make the answer wait.
extern "C" krb5_error_code KRB5_CALLCONV krb5_get_default_realm(krb5_context context, char** realm)
{
    using Function = krb5_error_code(KRB5_CALLCONV*)(krb5_context, char**);
    static const auto library = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "krb5_get_default_realm"));
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++g_onWindowThread;
    ++g_lookups;
    std::unique_lock<std::mutex> lock(g_holdMutex);
    if (g_hold) {
        g_holdReleased.wait(lock, [] { return !g_hold; });
        // What the DNS would have said.
        *realm = ::strdup("FOUND.TEST");
        return *realm ? 0 : ENOMEM;
    }
    lock.unlock();
    return library(context, realm);
}

namespace {

class DialogThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        widgetApplication();
        g_onWindowThread = 0;
        g_lookups = 0;
    }
    void TearDown() override
    {
        hold(false);
        EXPECT_TRUE(waitFor([] { return tavro::helper::backgroundRequestsRunning() == 0; }, 60000));
    }

    /// A configuration that names realms but no default realm, as many hand-written ones do.
    void useConfigurationWithoutDefaultRealm()
    {
        const QString path = m_directory.filePath(QStringLiteral("krb5.conf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[libdefaults]\n dns_lookup_kdc = false\n dns_lookup_realm = false\n rdns = false\n"
                   "[realms]\n FIRST.TEST = {\n  kdc = 127.0.0.1:9\n }\n SECOND.TEST = {\n  kdc = 127.0.0.1:9\n }\n");
        file.close();
        m_config.emplace("KRB5_CONFIG", path);
    }

    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
    QTemporaryDir m_directory;
    std::optional<ScopedEnv> m_config;
    tavro::RecordingMessageBoxes m_boxes;
};

TEST_F(DialogThreads, TheConfiguredDefaultRealmNeedsNoLookup)
{
    QString shown;
    whenShown<tavro::helper::KinitDialog>([&](tavro::helper::KinitDialog* dialog) {
        shown = child<QComboBox>(dialog, "realmComboBox")->currentText();
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    KinitDialogInfo info = dialogRequest(KINIT_DIALOG_GET_TICKETS, QStringLiteral("Initialize Ticket"), {}, {});
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 0);
    EXPECT_EQ(shown, m_kdc.realm);
    EXPECT_EQ(g_onWindowThread.load(), 0);
}

// The dialog is there while the lookup waits; the realm comes in when it is found.
TEST_F(DialogThreads, ADefaultRealmFromTheDnsComesInWhileTheDialogIsOpen)
{
    useConfigurationWithoutDefaultRealm();
    hold(true);
    QString whileWaiting;
    QString found;
    whenShown<tavro::helper::KinitDialog>([&](tavro::helper::KinitDialog* dialog) {
        auto* realm = child<QComboBox>(dialog, "realmComboBox");
        whileWaiting = realm->currentText();
        EXPECT_EQ(realm->count(), 2);
        EXPECT_TRUE(waitFor([] { return g_lookups.load() > 0; }));
        hold(false);
        EXPECT_TRUE(waitFor([realm] { return !realm->currentText().isEmpty(); }));
        found = realm->currentText();
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    KinitDialogInfo info = dialogRequest(KINIT_DIALOG_GET_TICKETS, QStringLiteral("Initialize Ticket"), {}, {});
    EXPECT_EQ(Tavro_kinit_dlg_ex(nullptr, &info), 0);
    EXPECT_EQ(whileWaiting, QString());
    EXPECT_EQ(found, QStringLiteral("FOUND.TEST"));
    EXPECT_EQ(g_onWindowThread.load(), 0);
}

// What the user picked while the lookup ran stays.
TEST_F(DialogThreads, ALateLookupLeavesTheUsersChoice)
{
    useConfigurationWithoutDefaultRealm();
    hold(true);
    QString kept;
    whenShown<tavro::helper::ChangePasswordDialog>([&](tavro::helper::ChangePasswordDialog* dialog) {
        auto* realm = child<QComboBox>(dialog, "realmComboBox");
        EXPECT_TRUE(waitFor([] { return g_lookups.load() > 0; }));
        realm->setCurrentIndex(1);
        hold(false);
        EXPECT_TRUE(waitFor([] { return tavro::helper::backgroundRequestsRunning() == 0; }));
        QCoreApplication::processEvents();
        kept = realm->currentText();
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    KinitDialogInfo info = dialogRequest(KINIT_DIALOG_CHANGE_PASSWORD, QStringLiteral("Change Password"), {}, {});
    Tavro_changepwd_dlg_ex(nullptr, &info);
    EXPECT_EQ(kept, QStringLiteral("SECOND.TEST"));
    EXPECT_EQ(g_onWindowThread.load(), 0);
}

} // namespace
