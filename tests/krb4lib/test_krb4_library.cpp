// SPDX-License-Identifier: GPL-2.0-or-later
// Loads the real libostrel64.so the way the program does and calls it through the table.
#include "Krb4TestSupport.h"

#include "interfaces/Krb4Api.h"
#include "krb4lib/Krb4TicketFile.h"

#include <QLoggingCategory>
#include <QStringList>

#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <unistd.h>

using namespace tavro::krb4;

namespace {

// One function pointer for each entry of TAVRO_KRB4_FUNCTIONS. The same list declares the slots
// here, binds them in SetUpTestSuite and checks them in the first test, so a function added to the
// list is covered in all three places.
struct Krb4Table
{
#define TAVRO_TABLE_SLOT(result, name, params) result(*name) params = nullptr;
    TAVRO_KRB4_FUNCTIONS(TAVRO_TABLE_SLOT)
#undef TAVRO_TABLE_SLOT
};

// Guards g_lines, because Qt calls the message handler on whichever thread logs.
std::mutex g_linesMutex;
QStringList g_lines;

// Keeps only the library's own category, so unrelated Qt messages can't upset the exact list
// comparisons. The category pointer may be null and is tested before strcmp.
void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::strcmp(context.category, "tavro.krb4") == 0) {
        std::lock_guard lock(g_linesMutex);
        g_lines << message;
    }
}

// Hands over the lines and empties the list under one lock, so each call returns just what was
// logged since the previous one.
QStringList takeLines()
{
    std::lock_guard lock(g_linesMutex);
    return std::exchange(g_lines, {});
}

// Runs each test against one loaded copy of the library. Its debug switches and chosen ticket-file
// name outlive a test, so SetUp puts them back.
class Krb4LibraryTest : public test::Krb4Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string file = qEnvironmentVariable("TAVRO_BUILD_DIR").toStdString() + "/lib/tavro/libostrel64.so";
        // RTLD_NOW resolves the library's undefined functions at load, so a missing dependency
        // fails here with the dlerror text rather than in the middle of a test. RTLD_LOCAL keeps
        // its symbols from being used to resolve those of libraries loaded later.
        s_handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_handle, nullptr) << ::dlerror();
// A name that dlsym can't find leaves its slot null without failing here.
#define TAVRO_BIND_SLOT(result, name, params)                                                                          \
    s_lib.name = reinterpret_cast<decltype(s_lib.name)>(::dlsym(s_handle, #name));
        TAVRO_KRB4_FUNCTIONS(TAVRO_BIND_SLOT)
#undef TAVRO_BIND_SLOT
    }
    static void TearDownTestSuite()
    {
        // Runs after a failed load as well, when there is no handle to close.
        if (s_handle)
            ::dlclose(s_handle);
    }

    void SetUp() override
    {
        test::Krb4Test::SetUp();
        // Without the library the slots are null, and the calls below would jump through them.
        ASSERT_NE(s_handle, nullptr);
        // The handler goes in before the switches are reset, so that lines logged by the resets
        // land in g_lines, where takeLines drops them along with leftovers of the previous test.
        qInstallMessageHandler(captureMessage);
        s_lib.set_krb_debug(0);
        s_lib.set_krb_ap_req_debug(0);
        s_lib.krb_set_tkt_string(nullptr);
        takeLines();
    }
    void TearDown() override
    {
        // The switches go off while the handler is still installed, so their messages are captured
        // instead of printed. Passing null afterwards restores Qt's default handler.
        s_lib.set_krb_debug(0);
        s_lib.set_krb_ap_req_debug(0);
        qInstallMessageHandler(nullptr);
        test::Krb4Test::TearDown();
    }

    /// Puts krb.con and krbrealm.con into one directory named by KRB4_CONFIG.
    void configure(const std::string& krbCon, const std::string& krbRealmCon, const std::string& directory = "config")
    {
        // The upper-case names matter on a case-sensitive file system: for a directory given in
        // KRB4_CONFIG the library appends exactly these.
        writeFile(directory + "/KRB.CON", krbCon);
        writeFile(directory + "/KRBREALM.CON", krbRealmCon);
        ::setenv("KRB4_CONFIG", path(directory).c_str(), 1);
    }

    // Writes a ticket file for "alice" with a single ticket-granting ticket, whose instance and
    // realm are both the given realm. EXPECT is used because ASSERT can't return from a function
    // that yields a value.
    std::string writeTickets(const std::string& name, const std::string& realm)
    {
        TicketFile file;
        file.name = "alice";
        Credential& tgt = file.credentials.emplace_back();
        tgt.service = "krbtgt";
        tgt.instance = realm;
        tgt.realm = realm;
        tgt.lifetime = 96;
        tgt.issueDate = 1714000000;
        EXPECT_EQ(writeTicketFile(path(name), file), 0);
        return path(name);
    }

    static inline void* s_handle = nullptr;
    static inline Krb4Table s_lib;
};

// dlsym wants a C++ function's mangled name, which encodes the parameter types. The string below
// must therefore follow any change to the signature of readTicketFile, or the null result would
// prove nothing.
TEST_F(Krb4LibraryTest, EveryNameOfTheTableResolves)
{
#define TAVRO_CHECK_SLOT(result, name, params) EXPECT_NE(reinterpret_cast<void*>(s_lib.name), nullptr) << #name;
    TAVRO_KRB4_FUNCTIONS(TAVRO_CHECK_SLOT)
#undef TAVRO_CHECK_SLOT
    // The core behind the table stays inside the library.
    EXPECT_EQ(
        ::dlsym(
            s_handle,
            "_ZN5tavro5krb414readTicketFileERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERNS0_10TicketFileE"),
        nullptr);
}

// The size argument works both ways: it brings in the room in the buffer and takes back the length
// needed with the terminating NUL, 22 + 1 = 23 for this path. Cutting is not an error; the caller
// notices it by comparing the two sizes.
TEST_F(Krb4LibraryTest, LocationCallsWriteTheFullPathOrCutIt)
{
    ::setenv("KRB4_KRB.CONF", "/srv/kerberos4/krb.con", 1);
    char buffer[260] = {};
    size_t size = sizeof buffer;
    EXPECT_NE(s_lib.krb_get_krbconf2(buffer, &size), 0);
    EXPECT_STREQ(buffer, "/srv/kerberos4/krb.con");
    EXPECT_EQ(size, std::strlen("/srv/kerberos4/krb.con") + 1);

    char small[8];
    // The filler shows that a terminator is really written: 8 bytes hold "/srv/ke" and the NUL.
    // The comparison gives an explicit length so that the NUL takes part in it.
    std::memset(small, 'x', sizeof small);
    size = sizeof small;
    EXPECT_NE(s_lib.krb_get_krbconf2(small, &size), 0);
    EXPECT_EQ(std::string(small, sizeof small), std::string("/srv/ke\0", 8));
    EXPECT_EQ(size, std::strlen("/srv/kerberos4/krb.con") + 1);

    // Asking with no room at all only tells how much is needed.
    size = 0;
    EXPECT_NE(s_lib.krb_get_krbconf2(nullptr, &size), 0);
    EXPECT_EQ(size, std::strlen("/srv/kerberos4/krb.con") + 1);

    ::setenv("KRB4_CONFIG", "/srv/dir", 1);
    // The size was overwritten by the previous call, so it is set again before each further one.
    size = sizeof buffer;
    EXPECT_NE(s_lib.krb_get_krbrealm2(buffer, &size), 0);
    EXPECT_STREQ(buffer, "/srv/dir/KRBREALM.CON");

    ::unsetenv("KRB4_CONFIG");
    // The stored value is looked at only now that no variable names the file.
    store("krb.realms", "/home/user/realms.con");
    size = sizeof buffer;
    EXPECT_NE(s_lib.krb_get_krbrealm2(buffer, &size), 0);
    EXPECT_STREQ(buffer, "/home/user/realms.con");
}

TEST_F(Krb4LibraryTest, RealmsAndHostsFromTheConfiguration)
{
    // The second host line ends without a line end and has words after the host; neither may show
    // up in the result.
    configure("EXAMPLE.COM\r\nEXAMPLE.COM\tkdc1.example.com\r\nEXAMPLE.COM kdc2.example.com admin server",
              ".eng.example.com ENG.EXAMPLE.COM\nfileserver.example.com FILES.EXAMPLE.COM\n");
    char realm[KRB4_REALM_SIZE] = {};
    EXPECT_EQ(s_lib.krb_get_lrealm(realm, 1), 0);
    EXPECT_STREQ(realm, "EXAMPLE.COM");
    EXPECT_EQ(s_lib.krb_get_lrealm(realm, 2), KRB4_KFAILURE);

    char host[KRB4_HOST_SIZE] = {};
    EXPECT_EQ(s_lib.krb_get_krbhst(host, "EXAMPLE.COM", 1), 0);
    EXPECT_STREQ(host, "kdc1.example.com");
    EXPECT_EQ(s_lib.krb_get_krbhst(host, "EXAMPLE.COM", 2), 0);
    EXPECT_STREQ(host, "kdc2.example.com");
    EXPECT_EQ(s_lib.krb_get_krbhst(host, "EXAMPLE.COM", 3), KRB4_KFAILURE);
    EXPECT_EQ(s_lib.krb_get_krbhst(host, "OTHER.ORG", 1), KRB4_KFAILURE);

    EXPECT_STREQ(s_lib.krb_realmofhost("ws.eng.example.com"), "ENG.EXAMPLE.COM");
    EXPECT_STREQ(s_lib.krb_realmofhost("FileServer.example.com"), "FILES.EXAMPLE.COM");
    EXPECT_STREQ(s_lib.krb_realmofhost("www.other.org"), "OTHER.ORG");
    EXPECT_STREQ(s_lib.krb_realmofhost("localhost"), "EXAMPLE.COM");
    EXPECT_STREQ(s_lib.krb_realmofhost(nullptr), "EXAMPLE.COM");
}

// A failed realm lookup must leave the caller's buffer as it was. krb_realmofhost has no error
// code and answers with an empty string when even the local realm is unknown.
TEST_F(Krb4LibraryTest, MissingOrEmptyConfigurationGivesNoRealmAndNoHost)
{
    configure("\nEXAMPLE.COM kdc.example.com\n", "");
    char realm[KRB4_REALM_SIZE] = "unchanged";
    EXPECT_EQ(s_lib.krb_get_lrealm(realm, 1), KRB4_KFAILURE);
    EXPECT_STREQ(realm, "unchanged");
    EXPECT_STREQ(s_lib.krb_realmofhost("localhost"), "");

    ::setenv("KRB4_CONFIG", path("nowhere").c_str(), 1);
    char host[KRB4_HOST_SIZE] = {};
    EXPECT_EQ(s_lib.krb_get_lrealm(realm, 1), KRB4_KFAILURE);
    EXPECT_EQ(s_lib.krb_get_krbhst(host, "EXAMPLE.COM", 1), KRB4_KFAILURE);
    EXPECT_STREQ(host, "");
}

// Both names are longer than the buffers the interface promises, and both arrays have 8 spare
// bytes filled with 'x'. A cut name takes SIZE - 1 characters and its NUL sits at index SIZE - 1,
// so the byte at index SIZE must still be 'x'. The realm is cut only on output: the host lookup is
// given all 60 characters and still finds its line.
TEST_F(Krb4LibraryTest, LongNamesAreCutToTheCallersBuffers)
{
    const std::string longRealm(60, 'R');
    const std::string longHost(150, 'h');
    configure(longRealm + "\n" + longRealm + " " + longHost + "\n", "");
    char realm[KRB4_REALM_SIZE + 8];
    std::memset(realm, 'x', sizeof realm);
    EXPECT_EQ(s_lib.krb_get_lrealm(realm, 1), 0);
    EXPECT_EQ(std::string(realm), longRealm.substr(0, KRB4_REALM_SIZE - 1));
    EXPECT_EQ(realm[KRB4_REALM_SIZE], 'x');

    char host[KRB4_HOST_SIZE + 8];
    std::memset(host, 'x', sizeof host);
    EXPECT_EQ(s_lib.krb_get_krbhst(host, longRealm.c_str(), 1), 0);
    EXPECT_EQ(std::string(host), longHost.substr(0, KRB4_HOST_SIZE - 1));
    EXPECT_EQ(host[KRB4_HOST_SIZE], 'x');
}

// A name set by the program comes first, then KRBTKFILE, then the stored value, then the per-user
// default built from the user id. An empty name resets just as null does.
TEST_F(Krb4LibraryTest, TicketFileNameIsSetAndReset)
{
    const std::string perUser = "/tmp/tkt" + std::to_string(::getuid());
    EXPECT_STREQ(s_lib.tkt_string(), perUser.c_str());

    s_lib.krb_set_tkt_string("/run/user/chosen");
    EXPECT_STREQ(s_lib.tkt_string(), "/run/user/chosen");
    s_lib.krb_set_tkt_string("");
    EXPECT_STREQ(s_lib.tkt_string(), perUser.c_str());

    // After a reset the name follows the store and the environment as they are now.
    s_lib.krb_set_tkt_string("/run/user/chosen");
    s_lib.krb_set_tkt_string(nullptr);
    // Stored after the reset, so the test passes only if the name is worked out when asked for and
    // not fixed by the reset.
    store("ticketfile", "/home/user/.tkt4");
    EXPECT_STREQ(s_lib.tkt_string(), "/home/user/.tkt4");
    ::setenv("KRBTKFILE", "/run/user/env-tkt", 1);
    EXPECT_STREQ(s_lib.tkt_string(), "/run/user/env-tkt");
}

TEST_F(Krb4LibraryTest, TicketFileCalls)
{
    const std::string tickets = writeTickets("tkt", "EXAMPLE.COM");
    EXPECT_EQ(s_lib.tf_init(tickets.c_str(), 0), 0);
    s_lib.tf_close();
    char realm[KRB4_REALM_SIZE] = {};
    EXPECT_EQ(s_lib.krb_get_tf_realm(tickets.c_str(), realm), 0);
    EXPECT_STREQ(realm, "EXAMPLE.COM");

    // The longest realm a ticket file holds fills the realm buffer exactly.
    const std::string longest(KRB4_REALM_SIZE - 1, 'L');
    EXPECT_EQ(s_lib.krb_get_tf_realm(writeTickets("long", longest).c_str(), realm), 0);
    EXPECT_EQ(std::string(realm), longest);

    // The length is spelled out because the text contains NULs: 6 bytes for "alice", 1 for the
    // empty string and 7 for "krbtgt" make 14. The file then breaks off inside its first
    // credential, which is a format error, whereas a missing file is an access error.
    const std::string garbage = writeFile("garbage", std::string("alice\0\0krbtgt\0", 14));
    const std::string missing = path("missing");
    EXPECT_EQ(s_lib.tf_init(missing.c_str(), 0), KRB4_TKT_FIL_ACC);
    EXPECT_EQ(s_lib.tf_init(garbage.c_str(), 0), KRB4_TKT_FIL_FMT);
    EXPECT_EQ(s_lib.krb_get_tf_realm(missing.c_str(), realm), KRB4_TKT_FIL_ACC);
    EXPECT_EQ(s_lib.krb_get_tf_realm(garbage.c_str(), realm), KRB4_TKT_FIL_FMT);
    // The library never writes tickets.
    EXPECT_EQ(s_lib.tf_init(tickets.c_str(), 1), KRB4_TKT_FIL_ACC);

    // Without a name the calls use the current ticket-file name, as the program does.
    s_lib.krb_set_tkt_string(tickets.c_str());
    EXPECT_EQ(s_lib.tf_init(nullptr, 0), 0);
    s_lib.tf_close();
    EXPECT_EQ(s_lib.krb_get_tf_realm(nullptr, realm), 0);
}

TEST_F(Krb4LibraryTest, DiagnosticLinesOnlyWhileDebugIsOn)
{
    // A directory name that looks like a placeholder must come out as it is.
    configure("EXAMPLE.COM\nEXAMPLE.COM kdc1.example.com\n", "", "config%1");
    // Used in a single arg() call per expected line. The inserted path contains "%1" itself, and a
    // second arg() would replace that instead.
    const QString krbCon = QString::fromStdString(path("config%1/KRB.CON"));
    char host[KRB4_HOST_SIZE] = {};
    char buffer[260] = {};
    size_t size = sizeof buffer;
    ASSERT_EQ(s_lib.krb_get_krbhst(host, "EXAMPLE.COM", 1), 0);
    // The successful lookup just before must have logged nothing.
    EXPECT_EQ(takeLines(), QStringList());

    s_lib.set_krb_debug(1);
    ASSERT_NE(s_lib.krb_get_krbconf2(buffer, &size), 0);
    ASSERT_EQ(s_lib.krb_get_krbhst(host, "EXAMPLE.COM", 1), 0);
    ASSERT_EQ(s_lib.krb_get_krbhst(host, "NOWHERE", 1), KRB4_KFAILURE);
    s_lib.krb_realmofhost("www.other.org");
    // Switching debug on logs a line itself, so that one comes first. The mapping file is empty,
    // hence the last line gives the host's domain as the source of the realm.
    EXPECT_EQ(takeLines(), QStringList({
                               QStringLiteral("set_krb_debug: on"),
                               QStringLiteral("krb_get_krbconf2: %1").arg(krbCon),
                               QStringLiteral("krb_get_krbhst: host 1 of realm EXAMPLE.COM is kdc1.example.com"),
                               QStringLiteral("krb_get_krbhst: no host 1 of realm NOWHERE in %1").arg(krbCon),
                               QStringLiteral("krb_realmofhost: www.other.org -> \"OTHER.ORG\" (the host's domain)"),
                           }));

    // The two switches work separately: tf_close is logged under the second while the first is
    // off. It is called twice but expected once, since the second call comes after the switch went
    // off. Switching off is logged too.
    s_lib.set_krb_debug(0);
    s_lib.set_krb_ap_req_debug(1);
    s_lib.tf_close();
    s_lib.set_krb_ap_req_debug(0);
    s_lib.tf_close();
    EXPECT_EQ(takeLines(),
              QStringList({QStringLiteral("set_krb_debug: off"), QStringLiteral("set_krb_ap_req_debug: on"),
                           QStringLiteral("tf_close"), QStringLiteral("set_krb_ap_req_debug: off")}));
}

} // namespace
