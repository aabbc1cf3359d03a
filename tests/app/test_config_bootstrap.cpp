// SPDX-License-Identifier: GPL-2.0-or-later
// The configuration bootstrap with the real Kerberos and Kerberos 4 libraries, on files in a directory of the
// test's own. The domain member's case reads a registry made up by the test; the DNS case runs in a network
// namespace of its own, so the library's lookups cannot leave the machine.
#include "app/CTavroApp.h"
#include "app/ConfigBootstrap.h"
#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "krb4lib/Krb4TicketFile.h"
#include "platform/DomainRegistry.h"
#include "settings/Settings.h"
#include "tests/kdc/TestKdc.h"
#include "tests/support/FileTestSupport.h"
#include "view/CMainFrame.h"
#include "view/CTavroView.h"
#include "view/WorkerThreads.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <condition_variable>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tavro::DomainRegistry;
using tavro::test::readBytes;
using tavro::test::ScopedEnv;
using tavro::test::writeBytes;

namespace {

/// A registry made of the keys a test puts in it; key paths and value names compare without letter case.
class FixtureRegistry : public DomainRegistry
{
public:
    // Writing through operator[] makes the key on first use, so keyExists() then finds it. It does
    // not list the key in its parent's subkeys; addSubkey() is what makes it visible to
    // subkeyName(). The text is kept as bytes in the same store as binary values, so either reader
    // can fetch it.
    void setString(Root root, const std::string& key, const std::string& name, const std::string& value)
    {
        m_keys[{root, upper(key)}].values[upper(name)] = QByteArray::fromStdString(value);
    }
    void setBinary(Root root, const std::string& key, const std::string& name, const QByteArray& value)
    {
        m_keys[{root, upper(key)}].values[upper(name)] = value;
    }
    void addSubkey(Root root, const std::string& parent, const std::string& name)
    {
        // The parent keeps the name in the spelling it was given, since that spelling is what an
        // enumeration hands out. Adding the same name twice lists it twice.
        m_keys[{root, upper(parent)}].subkeys.push_back(name);
        // Evaluated for its side effect: operator[] inserts an empty key, which makes the child
        // one that exists but has no values yet.
        m_keys[{root, upper(parent + "\\" + name)}];
    }
    /// A subkey that is listed but cannot be opened.
    void addClosedSubkey(Root root, const std::string& parent, const std::string& name)
    {
        // Without an entry of its own in m_keys, the name comes out of subkeyName() while
        // keyExists() and the value readers find nothing under it.
        m_keys[{root, upper(parent)}].subkeys.push_back(name);
    }

    bool keyExists(Root root, const std::string& path) const override { return m_keys.count({root, upper(path)}); }
    std::optional<std::string> stringValue(Root root, const std::string& path, const std::string& name) const override
    {
        // Goes through binaryValue() so both kinds of read share one lookup. A value that exists
        // but is empty comes back as an empty string, a missing one as nullopt.
        const std::optional<QByteArray> value = binaryValue(root, path, name);
        return value ? std::optional<std::string>(value->toStdString()) : std::nullopt;
    }
    std::optional<QByteArray> binaryValue(Root root, const std::string& path, const std::string& name) const override
    {
        // Uses find() instead of operator[], because a read must not create the key it asks about,
        // and the method is const.
        const auto key = m_keys.find({root, upper(path)});
        if (key == m_keys.end())
            return std::nullopt;
        const auto value = key->second.values.find(upper(name));
        return value == key->second.values.end() ? std::nullopt : std::optional<QByteArray>(value->second);
    }
    // Subkeys count from 0 in the order they were added. The first index past the end gives
    // nullopt, which is how a caller walking the list knows to stop.
    std::optional<std::string> subkeyName(Root root, const std::string& path, int index) const override
    {
        const auto key = m_keys.find({root, upper(path)});
        if (key == m_keys.end() || index < 0 || index >= int(key->second.subkeys.size()))
            return std::nullopt;
        return key->second.subkeys[index];
    }

private:
    struct Key
    {
        std::map<std::string, QByteArray> values;
        std::vector<std::string> subkeys;
    };
    static std::string upper(std::string text)
    {
        // The cast matters for bytes above 127: where char is signed they would be negative, and
        // std::toupper is undefined for those.
        for (char& c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    // Keyed by root and upper-cased path together, so the same path under two roots is two
    // separate keys. Every access has to pass the path through upper(), or it misses the entry.
    std::map<std::pair<Root, std::string>, Key> m_keys;
};

// Each subkey here is named for a realm, and its KdcNames value lists the KDCs of that realm.
constexpr const char* kDomains = "SYSTEM\\CurrentControlSet\\Control\\Lsa\\Kerberos\\Domains";

using Strings = std::vector<std::string>;

/// The values of one relation in a configuration file (its section, any subsections, its name), read by the
/// Kerberos library itself.
Strings values(const QString& path, std::initializer_list<const char*> relation)
{
    // Held in a variable because the list below only points into these bytes, which must outlive
    // profile_init().
    const QByteArray file = QFile::encodeName(path);
    const char* files[] = {file.constData(), nullptr};
    profile_t profile = nullptr;
    // A file the library cannot parse yields a marker that no expected value equals, so it cannot
    // pass for a relation that is merely absent.
    if (profile_init(files, &profile) != 0)
        return {"<unreadable>"};
    std::vector<const char*> names(relation);
    // The library reads the names up to a null pointer. The caller's list has none, hence the copy
    // into a vector.
    names.push_back(nullptr);
    Strings result;
    char** list = nullptr;
    // A relation that is not in the file makes this call fail and leaves the result empty. That is
    // why a test can compare with Strings{} to say that something was not written.
    if (profile_get_values(profile, names.data(), &list) == 0) {
        for (char** value = list; *value; ++value)
            result.emplace_back(*value);
        profile_free_list(list);
    }
    // Lets the profile go without writing anything back, so looking at a file cannot change the
    // bytes a later check compares.
    profile_abandon(profile);
    return result;
}

Strings values(const QString& path, const char* section, const char* name)
{
    return values(path, {section, name});
}

// Gives each test an empty directory, points the Kerberos environment variables into it and
// switches the bootstrap on. No library is bound at the start: a test binds the ones its case
// needs, and TearDown() clears the global handles and function tables again, whichever were used.
class ConfigBootstrap : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // On by default for the tests; the one about the setting itself turns it off again.
        m_settings.setDword(QStringLiteral("CreateMissingConfig"), 1);
    }
    void TearDown() override
    {
        // The profile is closed while the library that opened it is still bound. A test with an
        // existing configuration does end with the handle open, so this order is needed.
        CloseProfileHandle();
        UnbindLibraryFunctions(krb5Functions, hKrb5Lib);
        UnbindLibraryFunctions(profileFunctions, hProfileLib);
        UnbindLibraryFunctions(krb4Functions, hKrb4Lib);
        // These are globals of the program and would otherwise carry stale handles into the next
        // test of the process.
        hKrb5Lib = hProfileLib = hKrb4Lib = nullptr;
    }

    // Binds the Kerberos 5 and profile libraries but not Kerberos 4. A failed assertion in here
    // ends only this helper and not the test that called it, though the test is still marked as
    // failed.
    void bindKerberos5()
    {
        const LibraryFiles files = LibraryFiles::installed();
        ASSERT_EQ(
            BindLibraryFunctions(QFile::encodeName(files.krb5).constData(), krb5Functions, &hKrb5Lib, nullptr, 1, 0, 1),
            1);
        ASSERT_EQ(BindLibraryFunctions(QFile::encodeName(files.profile).constData(), profileFunctions, &hProfileLib,
                                       nullptr, 1, 0, 1),
                  1);
    }
    // Binds Kerberos 4 alone. With no Kerberos 5 library at hand, the bootstrap is expected to
    // leave krb5.conf unmade.
    void bindKerberos4()
    {
        const LibraryFiles files = LibraryFiles::installed();
        ASSERT_EQ(
            BindLibraryFunctions(QFile::encodeName(files.krb4).constData(), krb4Functions, &hKrb4Lib, nullptr, 1, 0, 1),
            1);
    }

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QStringList files() const
    {
        // Hidden files are included so that a temporary file left over from writing would show up
        // in the comparison.
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        // Sorting by character code fixes the order whatever the locale: capitals come first, so
        // KRB.CON, KRBREALM.CON, krb5.conf.
        names.sort(Qt::CaseSensitive);
        return names;
    }

    /// A domain member's registry: the user logged on to `domain`, whose KDCs are listed under the Domains key.
    static FixtureRegistry domainMember(const std::string& domain)
    {
        FixtureRegistry registry;
        // Only the logon domain is set. A test that wants KDCs adds the Domains subkeys itself;
        // without them the realm is known but has no KDCs.
        registry.setString(DomainRegistry::Root::CurrentUser, "Volatile Environment", "USERDNSDOMAIN", domain);
        return registry;
    }

    // Has to be declared before the environment members below, whose initialisers ask it for
    // paths. Members are destroyed in reverse order, so the directory goes last.
    QTemporaryDir m_dir;
    tavro::Settings m_settings;
    ScopedEnv m_config{"KRB5_CONFIG", m_dir.filePath(QStringLiteral("krb5.conf"))};
    // Names a cache that does not exist, so tickets of whoever runs the tests cannot influence
    // which realm is found.
    ScopedEnv m_cache{"KRB5CCNAME", QStringLiteral("FILE:") + m_dir.filePath(QStringLiteral("no-such-cache"))};
    // Where the Kerberos 4 library, when it is there, puts its files; never the system's.
    ScopedEnv m_krb4Files{"KRB4_CONFIG", m_dir.path()};
};

TEST_F(ConfigBootstrap, DoesNothingUnlessTheSettingAsks)
{
    bindKerberos5();
    // The registry below still offers a domain and the library is bound, so the setting is the
    // only thing that can keep the directory empty.
    m_settings.setDword(QStringLiteral("CreateMissingConfig"), 0);
    const FixtureRegistry registry = domainMember("CORP.EXAMPLE.COM");
    CreateMissingConfig(m_settings, &registry);
    EXPECT_EQ(files(), QStringList());
}

TEST_F(ConfigBootstrap, AnExistingConfigurationStaysAsItIsAndOpen)
{
    bindKerberos5();
    // The realm differs from the registry's, and the text has a comment and an empty section.
    // Comparing bytes therefore catches a replaced realm as well as a file that was parsed and
    // written out again with the same meaning.
    const QByteArray text = "# ours\n[libdefaults]\n\tdefault_realm = OURS.TEST\n\n[realms]\n";
    writeBytes(path("krb5.conf"), text);
    const FixtureRegistry registry = domainMember("CORP.EXAMPLE.COM");
    CreateMissingConfig(m_settings, &registry);
    EXPECT_EQ(readBytes(path("krb5.conf")), text);
    // Neither Kerberos 4 file is made for an existing configuration.
    EXPECT_EQ(files(), QStringList{QStringLiteral("krb5.conf")});
    // An existing configuration leaves the profile open for further use, in contrast to a newly
    // written one, after which the handle is null.
    EXPECT_NE(profileHandle, nullptr);
}

TEST_F(ConfigBootstrap, ADomainMemberGetsEveryRealmOfTheDomainWithItsKdcs)
{
    bindKerberos5();
    FixtureRegistry registry = domainMember("CORP.EXAMPLE.COM");
    registry.addSubkey(DomainRegistry::Root::LocalMachine, kDomains, "CORP.EXAMPLE.COM");
    // The list is two names, each with its terminating zero, and one more zero to end it: 20 + 1 +
    // 20 + 1 + 1 = 43 bytes. The length must be given, because QByteArray would otherwise stop at
    // the first zero and lose the second KDC.
    registry.setBinary(DomainRegistry::Root::LocalMachine, std::string(kDomains) + "\\CORP.EXAMPLE.COM", "KdcNames",
                       QByteArray("dc1.corp.example.com\0dc2.corp.example.com\0\0", 43));
    // Stands between two keys that open, so an enumeration that gave up at the first failure would
    // never reach LAB.EXAMPLE.COM.
    registry.addClosedSubkey(DomainRegistry::Root::LocalMachine, kDomains, "LOCKED.EXAMPLE.COM");
    registry.addSubkey(DomainRegistry::Root::LocalMachine, kDomains, "LAB.EXAMPLE.COM");
    // The last name without the empty one that should end the list.
    registry.setBinary(DomainRegistry::Root::LocalMachine, std::string(kDomains) + "\\lab.example.com", "kdcnames",
                       QByteArray("kdc.lab.example.com"));
    // A realm without a KdcNames value. It must not disturb the others, and it gets no line in
    // KRB.CON.
    registry.addSubkey(DomainRegistry::Root::LocalMachine, kDomains, "EMPTY.EXAMPLE.COM");

    CreateMissingConfig(m_settings, &registry);

    const QString config = path("krb5.conf");
    const std::string text = readBytes(config).toStdString();
    EXPECT_EQ(values(config, "libdefaults", "dns_lookup_kdc"), Strings{"true"}) << text;
    EXPECT_EQ(values(config, "libdefaults", "noaddresses"), Strings{"true"}) << text;
    // Absent, not "false": the realm came from the registry, so DNS was never needed to find it.
    // Compare the DNS test, where the relation is written.
    EXPECT_EQ(values(config, "libdefaults", "dns_lookup_realm"), Strings{}) << text;
    EXPECT_EQ(values(config, "libdefaults", "default_realm"), Strings{"CORP.EXAMPLE.COM"}) << text;
    EXPECT_EQ(values(config, {"realms", "CORP.EXAMPLE.COM", "kdc"}),
              (Strings{"dc1.corp.example.com", "dc2.corp.example.com"}))
        << text;
    EXPECT_EQ(values(config, {"realms", "LAB.EXAMPLE.COM", "kdc"}), Strings{"kdc.lab.example.com"}) << text;

    // The default realm stands alone on the first line, then comes one tab-separated line for each
    // KDC in the order of the registry, and the DNS option closes the file. The locked and the
    // empty realm leave no trace.
    EXPECT_EQ(readBytes(path("KRB.CON")), QByteArray("CORP.EXAMPLE.COM\n"
                                                     "CORP.EXAMPLE.COM\tdc1.corp.example.com\n"
                                                     "CORP.EXAMPLE.COM\tdc2.corp.example.com\n"
                                                     "LAB.EXAMPLE.COM\tkdc.lab.example.com\n"
                                                     ".KERBEROS.OPTION. dns\n"));
    // An empty result alone does not show that the file exists; the listing below does.
    EXPECT_EQ(readBytes(path("KRBREALM.CON")), QByteArray());
    // Nothing of the writing is left behind, and the profile is let go.
    EXPECT_EQ(files(),
              (QStringList{QStringLiteral("KRB.CON"), QStringLiteral("KRBREALM.CON"), QStringLiteral("krb5.conf")}));
    EXPECT_EQ(profileHandle, nullptr);

    // A second run finds everything there and changes nothing.
    const QByteArray written = readBytes(config);
    // The file written by the first run now counts as an existing configuration, so it has to come
    // through byte for byte.
    CreateMissingConfig(m_settings, &registry);
    EXPECT_EQ(readBytes(config), written);
}

TEST_F(ConfigBootstrap, WithoutALogonDomainTheMachinesDefaultDomainIsTheRealm)
{
    bindKerberos5();
    FixtureRegistry registry;
    // With no USERDNSDOMAIN in this registry, the lookup has to fall through to this value. Its
    // mixed case shows whether the realm is changed on the way.
    registry.setString(DomainRegistry::Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                       "DefaultDomainName", "Branch.Example.Com");
    // Kerberos 4 files that exist stay as they are.
    writeBytes(path("KRB.CON"), "MINE.TEST\nMINE.TEST kdc.mine.test\n");
    writeBytes(path("KRBREALM.CON"), ".mine.test MINE.TEST\n");

    CreateMissingConfig(m_settings, &registry);

    // The realm as stored, letter case and all; no Domains key, so no KDCs.
    EXPECT_EQ(values(path("krb5.conf"), "libdefaults", "default_realm"), Strings{"Branch.Example.Com"});
    EXPECT_EQ(readBytes(path("KRB.CON")), QByteArray("MINE.TEST\nMINE.TEST kdc.mine.test\n"));
    EXPECT_EQ(readBytes(path("KRBREALM.CON")), QByteArray(".mine.test MINE.TEST\n"));
}

TEST_F(ConfigBootstrap, AConfigurationThatDoesNotReadIsLeftAloneButKerberos4FilesAreMade)
{
    bindKerberos5();
    // The section header lacks its closing bracket, so the file exists but the profile library
    // cannot parse it.
    const QByteArray broken = "[libdefaults\n  default_realm = BROKEN\n";
    writeBytes(path("krb5.conf"), broken);
    const FixtureRegistry registry = domainMember("CORP.EXAMPLE.COM");
    CreateMissingConfig(m_settings, &registry);
    EXPECT_EQ(readBytes(path("krb5.conf")), broken);
    // The realm comes from the registry, not from the broken file. There is no Domains key, so no
    // KDC line stands between the realm and the option.
    EXPECT_EQ(readBytes(path("KRB.CON")), QByteArray("CORP.EXAMPLE.COM\n.KERBEROS.OPTION. dns\n"));
    EXPECT_EQ(readBytes(path("KRBREALM.CON")), QByteArray());
}

/**
 * A name server on the loopback of the test's network namespace that knows two things: `host` is at 127.0.0.1,
 * and every "_kerberos" TXT record names `realm`. Other questions get "no such name".
 */
class RealmNameServer
{
public:
    // Port 53 is taken on the loopback, so isolateNetwork() must have run first. If a step fails,
    // m_ready stays false and no thread starts; errno is left for the test's message.
    RealmNameServer(std::string host, std::string realm) : m_host(std::move(host)), m_realm(std::move(realm))
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ready = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::pipe2(m_stop, O_CLOEXEC) == 0;
        // Started in the constructor's body, when all members exist, including the mutex and the
        // condition variable that are declared after the thread.
        if (m_ready)
            m_thread = std::thread([this] { serve(); });
    }
    ~RealmNameServer()
    {
        // Must come before the join: a thread still waiting on a held question would never get
        // back to poll() to see the stop byte.
        release();
        if (m_thread.joinable()) {
            const char byte = 0;
            (void)!::write(m_stop[1], &byte, 1);
            m_thread.join();
        }
        // Closed only after the thread has ended, since it polls and reads them. Descriptors that
        // were never opened are still -1 and are skipped.
        for (int fd : {m_socket, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }
    bool ready() const { return m_ready; }

    /// From now on TXT questions get their answer only at release().
    void hold()
    {
        // Call this before anything can ask; a question that arrives earlier is answered at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holding = false;
        }
        m_changed.notify_all();
    }
    /// Whether a TXT question is being held.
    bool holdsAQuestion()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }
    /// The TXT questions asked so far.
    std::vector<std::string> questions()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy made under the lock, because the server thread may append while the
        // caller reads.
        return m_questions;
    }

private:
    // One thread handles one question at a time, so while a TXT question is held, all others wait
    // in the socket too.
    void serve()
    {
        for (;;) {
            pollfd fds[] = {{m_socket, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            // Waits without a limit for a query or the stop byte. The stop is looked at first, so
            // it wins over a query that is also waiting.
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            unsigned char query[512];
            sockaddr_in peer{};
            socklen_t peerLength = sizeof peer;
            const ssize_t length =
                ::recvfrom(m_socket, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            // A DNS header is 12 bytes. This also drops a failed receive, whose length is -1.
            if (length < 12)
                continue;
            // The question: labels up to the root, then type and class.
            std::string name;
            ssize_t at = 12;
            // Each label is a length byte and that many characters; the bound keeps a false length
            // from reading past the packet. For "ws.dns.test" the position goes 12, 15, 19, 24 and
            // stops on the zero byte of the root.
            while (at < length && query[at] != 0 && at + 1 + query[at] <= length) {
                if (!name.empty())
                    name += '.';
                name.append(reinterpret_cast<const char*>(query + at + 1), query[at]);
                at += 1 + query[at];
            }
            if (at + 5 > length)
                continue;
            // One byte for the root, two for the type and two for the class. With the name above,
            // the question ends at 24 + 5 = 29.
            const ssize_t questionEnd = at + 5;
            // The type is in network byte order. The ones told apart below are 16 for TXT, 1 for
            // an IPv4 address and 28 for an IPv6 address.
            const int type = query[at + 1] << 8 | query[at + 2];
            const bool realm = type == 16 && name.rfind("_kerberos.", 0) == 0;
            const bool host = name == m_host && (type == 1 || type == 28);
            if (type == 16) {
                // A unique_lock, because the wait below gives the mutex up while it sleeps;
                // otherwise release() and holdsAQuestion() would block.
                std::unique_lock<std::mutex> lock(m_mutex);
                m_questions.push_back(name);
                if (m_holding) {
                    m_held = true;
                    m_changed.notify_all();
                    m_changed.wait(lock, [this] { return !m_holding; });
                }
            }
            // Starting from the query keeps its identifier, by which the resolver matches the
            // answer. Whatever followed the question is cut off, so the counts of the other
            // sections are set to zero below.
            std::vector<unsigned char> answer(query, query + questionEnd);
            answer[2] = 0x81 | (query[2] & 0x01);    // a response, recursion desired as asked
            answer[3] = realm || host ? 0x80 : 0x83; // recursion available; no error or no such name
            answer[4] = 0, answer[5] = 1;            // one question
            // The host has an IPv4 address only.
            const bool address = host && type == 1;
            // An IPv6 question for the host gets "no error" with no records. "No such name" would
            // deny the host altogether, its IPv4 address included.
            answer[6] = 0, answer[7] = realm || address ? 1 : 0;
            answer[8] = answer[9] = answer[10] = answer[11] = 0;
            if (address) {
                // The record does not repeat the name: it begins with a pointer to offset 12,
                // where the question's name starts.
                const unsigned char record[] = {0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
                answer.insert(answer.end(), record, record + sizeof record);
            }
            if (realm) {
                const unsigned char record[] = {0xc0, 12, 0, 16, 0, 1, 0, 0, 0, 60};
                answer.insert(answer.end(), record, record + sizeof record);
                const auto size = static_cast<unsigned char>(m_realm.size());
                answer.push_back(0);
                // TXT data is a string with a length byte of its own, so the data is one byte
                // longer than the realm. "DNS.TEST" has 8 characters, giving the lengths 9 and 8.
                // The high byte above is fixed at zero, which limits the realm to 254 characters.
                answer.push_back(static_cast<unsigned char>(size + 1));
                answer.push_back(size);
                answer.insert(answer.end(), m_realm.begin(), m_realm.end());
            }
            ::sendto(m_socket, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
        }
    }

    std::string m_host;
    std::string m_realm;
    int m_socket = -1;
    int m_stop[2] = {-1, -1};
    bool m_ready = false;
    std::thread m_thread;
    // Guards m_holding, m_held and m_questions, which the test and the server thread share. The
    // host and the realm need no lock, as they do not change once the thread runs.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    // Set when a question is first held and not cleared by release(), so it is meaningful for a
    // wait that comes before the release.
    bool m_held = false;
    std::vector<std::string> m_questions;
};

/**
 * Puts this process into network, mount and host-name namespaces of its own, once: loopback up, a name server on
 * it in /etc/resolv.conf (patient enough that an answer a test holds back is never given up on), the host named
 * ws.dns.test. Nothing the process asks can leave the machine after this.
 */
::testing::AssertionResult isolateNetwork()
{
    // A static initialiser runs once in the process, and its outcome is kept: later calls report
    // the same success or the same failure without trying again. An empty string means success.
    static const std::string failure = [] {
        // Static so that the file behind the mount over /etc/resolv.conf stays in place for all
        // later tests of the process.
        static QTemporaryDir directory;
        const QString resolvConf = directory.filePath(QStringLiteral("resolv.conf"));
        QFile file(resolvConf);
        if (!directory.isValid() || !file.open(QIODevice::WriteOnly) ||
            file.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n") < 0)
            return std::string("cannot write resolv.conf");
        // Closing flushes the buffered text, so the file is complete before any lookup reads it
        // through the mount.
        file.close();
        // Comes before the mounts and the host name, which would otherwise change the machine
        // itself. It applies to the calling thread and to threads started afterwards, so the name
        // server and the workers must be started later.
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        // Mounts are made private first; on a system that shares them, the bind mount would
        // otherwise spread back to the machine's own namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(QFile::encodeName(resolvConf).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            return std::string("mount: ") + std::strerror(errno);
        const std::string host = "ws.dns.test";
        if (::sethostname(host.data(), host.size()) != 0)
            return std::string("sethostname: ") + std::strerror(errno);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        // A new network namespace starts with its loopback down. The present flags are read first
        // so that only IFF_UP is added and the others stay.
        const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                        (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
        // Saved now because close() may overwrite it before the message is made.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return up ? std::string() : std::string("loopback: ") + std::strerror(error);
    }();
    if (!failure.empty())
        return ::testing::AssertionFailure() << failure;
    return ::testing::AssertionSuccess();
}

TEST_F(ConfigBootstrap, WithoutDomainInformationTheRealmIsFoundThroughDnsWhichIsThenNoLongerAsked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "namespaces of its own need root";
    ASSERT_TRUE(isolateNetwork());
    // The host has to be the name that isolateNetwork() gave the machine, so that looking up its
    // own name succeeds.
    RealmNameServer dns("ws.dns.test", "DNS.TEST");
    ASSERT_TRUE(dns.ready()) << std::strerror(errno);
    bindKerberos5();

    // No registry at all, which leaves DNS as the source of the realm.
    CreateMissingConfig(m_settings, nullptr);

    const QString config = path("krb5.conf");
    const std::string text = readBytes(config).toStdString();
    EXPECT_EQ(values(config, "libdefaults", "dns_lookup_kdc"), Strings{"true"}) << text;
    EXPECT_EQ(values(config, "libdefaults", "noaddresses"), Strings{"true"}) << text;
    EXPECT_EQ(values(config, "libdefaults", "default_realm"), Strings{"DNS.TEST"}) << text;
    // Once the realm is in the file there is no reason to ask DNS for it again, so the lookup is
    // turned off explicitly.
    EXPECT_EQ(values(config, "libdefaults", "dns_lookup_realm"), Strings{"false"}) << text;
    EXPECT_FALSE(dns.questions().empty());
    EXPECT_EQ(readBytes(path("KRB.CON")), QByteArray("DNS.TEST\n.KERBEROS.OPTION. dns\n"));
    EXPECT_EQ(readBytes(path("KRBREALM.CON")), QByteArray());
}

TEST_F(ConfigBootstrap, AtStartItRunsBesideTheWindowWhileDnsIsAsked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "namespaces of its own need root";
    ASSERT_TRUE(isolateNetwork());
    RealmNameServer dns("ws.dns.test", "DNS.TEST");
    ASSERT_TRUE(dns.ready()) << std::strerror(errno);
    // Held before the program starts, so the first question cannot slip through and let the worker
    // finish early.
    dns.hold();

    int argc = 1;
    char name[] = "tavro";
    char* argv[] = {name, nullptr};
    CTavroApp app(argc, argv);
    // The test binds no library itself; starting the program has to do that as well as launch the
    // worker.
    ASSERT_EQ(app.InitInstance(), 1);
    // The bootstrap's worker asks for the realm, or ends without asking (which fails the test).
    ASSERT_TRUE(QTest::qWaitFor([&dns] { return dns.holdsAQuestion() || WorkerThreads::running() == 0; },
                                std::numeric_limits<int>::max()));
    // The wait above ends in either of two ways; this tells them apart and fails if the worker
    // finished without asking.
    ASSERT_TRUE(dns.holdsAQuestion());
    // The window's thread goes on while the library waits for its answer.
    bool served = false;
    // A zero timer fires only when this thread's event loop runs, so it shows that the window's
    // thread is not blocked by the lookup.
    QTimer::singleShot(0, [&served] { served = true; });
    ASSERT_TRUE(QTest::qWaitFor([&served] { return served; }, std::numeric_limits<int>::max()));
    EXPECT_TRUE(app.mainWindow()->isVisible());

    dns.release();
    // The files are complete only when the worker has ended, so they are read after this. The huge
    // timeout leaves it to the test runner to end a hang.
    ASSERT_TRUE(QTest::qWaitFor([] { return WorkerThreads::running() == 0; }, std::numeric_limits<int>::max()));
    EXPECT_EQ(values(path("krb5.conf"), "libdefaults", "default_realm"), Strings{"DNS.TEST"});
    EXPECT_EQ(values(path("krb5.conf"), "libdefaults", "dns_lookup_realm"), Strings{"false"});
    EXPECT_EQ(readBytes(path("KRB.CON")), QByteArray("DNS.TEST\n.KERBEROS.OPTION. dns\n"));
    EXPECT_EQ(profileHandle, nullptr);
}

struct Kerberos4Case
{
    // Also becomes the name of the test, so it has to be unique and made of letters, digits and
    // underscores.
    const char* what;
    bool ticketFile;     // a ticket file of ATHENA.TEST exists
    bool realmsLocation; // the Kerberos 4 library knows where krbrealm.con goes
    // The exact content; with no realm known, its first line is empty.
    QByteArray krbCon;
    bool realmFileMade;
};

class ConfigBootstrapKerberos4 : public ConfigBootstrap, public testing::WithParamInterface<Kerberos4Case>
{
};

TEST_P(ConfigBootstrapKerberos4, AloneItMakesKrbConWithTheRealmItKnows)
{
    const Kerberos4Case& c = GetParam();
    // Optional so that the variables are overridden only in the case that needs it, yet stay so
    // until the test ends.
    std::optional<ScopedEnv> noDirectory, hosts;
    if (!c.realmsLocation) {
        noDirectory.emplace("KRB4_CONFIG", QString());
        // With the fixture's directory taken away, the library is told of this one file by name.
        // KRB.CON still has a place then, while the realms file has none.
        hosts.emplace("KRB4_KRB.CONF", path("KRB.CON"));
    }
    // Set in every case, even when no file is written, so that a real ticket file of the user is
    // not picked up instead.
    ScopedEnv ticketFile("KRBTKFILE", path("tkt"));
    if (c.ticketFile) {
        tavro::krb4::TicketFile file;
        file.name = "alice";
        // The user's name carries no realm here; ATHENA.TEST can come only from this
        // ticket-granting ticket.
        auto& tgt = file.credentials.emplace_back();
        tgt.service = "krbtgt";
        tgt.instance = "ATHENA.TEST";
        tgt.realm = "ATHENA.TEST";
        ASSERT_EQ(tavro::krb4::writeTicketFile(path("tkt").toStdString(), file), 0);
    }
    bindKerberos4();
    CreateMissingConfig(m_settings, nullptr);
    EXPECT_EQ(readBytes(path("KRB.CON")), c.krbCon);
    EXPECT_EQ(QFileInfo::exists(path("KRBREALM.CON")), c.realmFileMade);
    // Kerberos 5 is not bound in these cases, so its configuration must not appear.
    EXPECT_FALSE(QFileInfo::exists(path("krb5.conf")));
}

// The first two cases differ only in whether a realm is known, the last two only in whether the
// realms file has a place to go. A missing realm still gives a KRB.CON with an empty first line; a
// missing place leaves out KRBREALM.CON alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigBootstrapKerberos4,
    testing::Values(Kerberos4Case{"ticket_file_realm", true, true, "ATHENA.TEST\n.KERBEROS.OPTION. dns\n", true},
                    Kerberos4Case{"no_realm_known", false, true, "\n.KERBEROS.OPTION. dns\n", true},
                    Kerberos4Case{"no_realm_file_location", false, false, "\n.KERBEROS.OPTION. dns\n", false}),
    [](const testing::TestParamInfo<Kerberos4Case>& info) { return std::string(info.param.what); });

} // namespace
