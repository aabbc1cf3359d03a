// SPDX-License-Identifier: GPL-2.0-or-later
// The factory defaults come from the Kerberos configuration, which is opened once for all of them and
// again only when it changed: a dialog asks for a dozen values at a time.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/ScopedEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <atomic>

using namespace tavro::test;

namespace {
std::atomic<int> g_contexts{0};
}

// Stands in front of the library's own function for the code of this program (linked into this test),
// to count the contexts it makes.
extern "C" krb5_error_code KRB5_CALLCONV krb5_init_context(krb5_context* context)
{
    using Function = krb5_error_code(KRB5_CALLCONV*)(krb5_context*);
    static const auto library = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "krb5_init_context"));
    ++g_contexts;
    return library(context);
}

namespace {

void writeConfiguration(const QString& path, const char* lifetime)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("[libdefaults]\n dns_lookup_kdc = false\n dns_lookup_realm = false\n ticket_lifetime = ") +
               lifetime + "\n forwardable = false\n");
}

TEST(DefaultsConfiguration, IsReadOnceAndAgainWhenItChanges)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("krb5.conf"));
    writeConfiguration(path, "2h");
    ScopedEnv config("KRB5_CONFIG", path);
    ASSERT_EQ(Tavro_reset_defaults(), 0);

    g_contexts = 0;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Tavro_get_default_lifetime(), 120u);
        EXPECT_EQ(Tavro_get_default_forwardable(), 0u);
        EXPECT_EQ(Tavro_get_default_renew_till(), 10080u);
        EXPECT_EQ(Tavro_get_default_noaddresses(), 1u);
    }
    EXPECT_LE(g_contexts.load(), 1);

    // Another size, so the change shows even within one tick of the file system's clock.
    writeConfiguration(path, "90m");
    EXPECT_EQ(Tavro_get_default_lifetime(), 90u);
    Tavro_reset_defaults();
}

} // namespace
