// SPDX-License-Identifier: GPL-2.0-or-later
// The location routines over the Kerberos libraries' answers. The answers come from small functions put
// into the binding slots, standing for what the real libraries would say.
#include "app/ConfigLocations.h"
#include "app/LibraryBinding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks which paths the location routines give for the Kerberos 5 file, the Kerberos 4
// configuration file and the realm file. The fixture puts the fakes below into four binding slots;
// they answer from the g_ variables, while the handles set by available() decide which library
// counts as present. A test picks handles and answers first and asks for paths afterwards. All of
// this is process-wide state, so SetUp restores a known start before each test.
std::string g_krb5First;
bool g_krb5Fails = false;
std::string g_krb4Conf;
std::string g_krb4Realms;

krb5_error_code KRB5_CALLCONV configFiles(char*** files)
{
    if (g_krb5Fails)
        return ENOMEM;
    *files = static_cast<char**>(std::calloc(2, sizeof(char*)));
    // calloc zeroed both slots, so an empty g_krb5First gives a valid list that ends at once:
    // success without a file, unlike the failure above.
    if (!g_krb5First.empty())
        (*files)[0] = strdup(g_krb5First.c_str());
    return 0;
}

void KRB5_CALLCONV freeConfigFiles(char** files)
{
    for (char** file = files; *file; ++file)
        std::free(*file);
    std::free(files);
}

// Returns 1 with the path copied, or 0 with the buffer untouched when there is no location to
// tell.
int answer(const std::string& path, char* buffer, size_t* size)
{
    if (path.empty())
        return 0;
    std::strncpy(buffer, path.c_str(), *size - 1);
    return 1;
}

int krbconf(char* buffer, size_t* size)
{
    return answer(g_krb4Conf, buffer, size);
}

int krbrealm(char* buffer, size_t* size)
{
    return answer(g_krb4Realms, buffer, size);
}

// Only its address is used: a non-null handle makes a library count as available without loading
// one.
int g_handle;

class ConfigLocations : public testing::Test
{
protected:
    void SetUp() override
    {
        pkrb5_get_default_config_files = configFiles;
        pkrb5_free_config_files = freeConfigFiles;
        pkrb_get_krbconf2 = krbconf;
        pkrb_get_krbrealm2 = krbrealm;
        g_krb5First = "/opt/etc/krb5.conf";
        g_krb5Fails = false;
        g_krb4Conf.clear();
        g_krb4Realms.clear();
    }
    void TearDown() override
    {
        hKrb5Lib = nullptr;
        hKrb4Lib = nullptr;
    }
    static void available(bool krb5, bool krb4)
    {
        hKrb5Lib = krb5 ? &g_handle : nullptr;
        hKrb4Lib = krb4 ? &g_handle : nullptr;
    }
    static std::string krb5Path()
    {
        // The marker shows whether the routine wrote anything, which the return value cannot: it
        // is 0 either way.
        char buffer[260] = "untouched";
        EXPECT_EQ(GetKrb5ConfigPath(buffer, sizeof buffer), 0);
        return buffer;
    }
    static std::string krbConPath()
    {
        char buffer[260] = "untouched";
        EXPECT_EQ(GetKrbConPath(buffer, sizeof buffer), 0);
        return buffer;
    }
    static std::string krbRealmConPath(int expected)
    {
        char buffer[260] = "untouched";
        EXPECT_EQ(GetKrbRealmConPath(buffer, sizeof buffer), expected);
        return buffer;
    }
};

TEST_F(ConfigLocations, Kerberos4FilesLieBesideTheKerberos5File)
{
    available(true, false);
    EXPECT_EQ(krb5Path(), "/opt/etc/krb5.conf");
    EXPECT_EQ(krbConPath(), "/opt/etc/KRB.CON");
    EXPECT_EQ(krbRealmConPath(0), "/opt/etc/KRBREALM.CON");
}

TEST_F(ConfigLocations, Kerberos5FallsBackToTheSystemFile)
{
    available(true, false);
    g_krb5First.clear();
    EXPECT_EQ(krb5Path(), "/etc/krb5.conf");
    // A failing call must end at the same system file as the empty list before it.
    g_krb5Fails = true;
    EXPECT_EQ(krb5Path(), "/etc/krb5.conf");
    EXPECT_EQ(krbConPath(), "/etc/KRB.CON");
}

TEST_F(ConfigLocations, Kerberos4LibraryIsAskedWhenAvailable)
{
    available(true, true);
    g_krb4Conf = "/srv/k4/krb.con";
    g_krb4Realms = "/srv/k4/krbrealm.con";
    EXPECT_EQ(krbConPath(), "/srv/k4/krb.con");
    EXPECT_EQ(krbRealmConPath(0), "/srv/k4/krbrealm.con");
}

TEST_F(ConfigLocations, Kerberos4LibraryWithoutLocationsFallsBack)
{
    available(false, true);
    EXPECT_EQ(krbConPath(), "/etc/KRB.CON");
    // Only the realm file reports the guess, so that start-up does not create it there.
    EXPECT_EQ(krbRealmConPath(1), "/etc/KRBREALM.CON");
}

TEST_F(ConfigLocations, NothingAvailableLeavesTheBufferAlone)
{
    available(false, false);
    EXPECT_EQ(krb5Path(), "untouched");
    EXPECT_EQ(krbConPath(), "untouched");
    EXPECT_EQ(krbRealmConPath(0), "untouched");
}

// Eight bytes hold seven characters and the terminator. Both full paths begin with "/opt/et", so
// both calls leave the same text.
TEST_F(ConfigLocations, ShortBufferGetsTheStartOfThePath)
{
    available(true, false);
    char buffer[8];
    GetKrb5ConfigPath(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/opt/et");
    GetKrbConPath(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/opt/et");
}

} // namespace
