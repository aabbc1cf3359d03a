// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/ConfigBootstrap.h"

#include "app/BoundProfileCalls.h"
#include "app/ConfigLocations.h"
#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "krb4config/Krb4ConfigFiles.h"
#include "krb5config/ProfileSession.h"
#include "platform/DomainRegistry.h"
#include "platform/WindowThread.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcBootstrap, "tavro.bootstrap")

using tavro::DomainRegistry;
using tavro::krb5config::ProfileSession;

constexpr std::size_t kPathSize = 257;
constexpr std::size_t kNameSize = 256;
constexpr const char* kDomainsKey = "SYSTEM\\CurrentControlSet\\Control\\Lsa\\Kerberos\\Domains";

/// `text` as it fits a NUL-ended buffer of `size` bytes.
std::string cut(std::string text, std::size_t size)
{
    if (text.size() > size - 1)
        text.resize(size - 1);
    return text;
}

/// Runs `work` where the configuration pages run, so that profileHandle changes only there.
template <typename Work> void onPagesThread(Work work)
{
    if (tavro::widgetApplication())
        tavro::onWindowThread(work);
    else
        work();
}

/// Makes `session` profileHandle (null: closes profileHandle) where the configuration pages run.
void keepProfile(std::unique_ptr<ProfileSession> session)
{
    // Shared, so that a session the window thread never takes is still closed.
    auto held = std::make_shared<std::unique_ptr<ProfileSession>>(std::move(session));
    onPagesThread([held] { KeepProfileSession(std::move(*held)); });
}

bool missing(const char* path)
{
    struct stat status;
    return ::lstat(path, &status) != 0 && errno == ENOENT;
}

bool opensForReading(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void createConfigFile(const char* path, const QByteArray& content)
{
    QString error;
    if (!CreateNewConfigFile(QFile::decodeName(path), content, &error))
        qCWarning(lcBootstrap, "%s was not created: %s", path, qPrintable(error));
}

/// The new Kerberos 5 configuration while the bootstrap fills it; every call is skipped when it could not be opened.
class NewConfiguration
{
public:
    explicit NewConfiguration(std::unique_ptr<ProfileSession> session) : m_session(std::move(session)) {}

    bool isOpen() const { return m_session != nullptr; }

    void add(const char* section, const char* name, const char* value) { add({section, name, nullptr}, value); }

    /// A relation of a subsection: [realms] REALM = { kdc = value }.
    void add(const char* section, const char* subsection, const char* name, const char* value)
    {
        add({section, subsection, name, nullptr}, value);
    }

    void update(const char* section, const char* name, const char* oldValue, const char* newValue)
    {
        if (!m_session)
            return;
        const char* names[] = {section, name, nullptr};
        if (const long code = pprofile_update_relation(m_session->profile(), names, oldValue, newValue))
            qCWarning(lcBootstrap, "[%s] %s was not changed: error %ld", section, name, code);
    }

    void add(std::initializer_list<const char*> path, const char* value)
    {
        if (!m_session)
            return;
        std::vector<const char*> names(path);
        if (const long code = pprofile_add_relation(m_session->profile(), names.data(), value))
            qCWarning(lcBootstrap, "%s %s = %s was not added: error %ld", names[0], names[1], value, code);
    }

    void save()
    {
        if (!m_session)
            return;
        const tavro::krb5config::SaveResult result = m_session->save();
        if (!result.ok)
            qCWarning(lcBootstrap, "%s was not written: %s", qPrintable(m_session->path()), qPrintable(result.message));
    }

private:
    std::unique_ptr<ProfileSession> m_session;
};

/// Opens the configuration file, creating it empty when there is none. Null when the file exists and reads: it
/// is then left open in profileHandle and nothing more is done.
std::optional<NewConfiguration> openNewConfiguration(const char* path)
{
    profile_t profile = nullptr;
    const char* files[] = {path, nullptr};
    const long code = pprofile_init(files, &profile);
    if (code == 0) {
        // The pages edit it through a session of the program's writer, like every profileHandle.
        pprofile_abandon(profile);
        QString error;
        std::unique_ptr<ProfileSession> session =
            ProfileSession::open(boundProfileCalls(), QFile::decodeName(path), &error);
        if (!session)
            qCWarning(lcBootstrap, "%s cannot be read: %s", path, qPrintable(error));
        keepProfile(std::move(session));
        return std::nullopt;
    }
    if (profile)
        pprofile_abandon(profile);
    if (code != ENOENT) {
        qCWarning(lcBootstrap, "%s cannot be read (error %ld); it is left alone", path, code);
        return NewConfiguration(nullptr);
    }
    // Created exclusively: a file that appeared meanwhile is opened as it is, never emptied.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) {
        qCWarning(lcBootstrap, "%s cannot be created: %s", path, std::strerror(errno));
        return NewConfiguration(nullptr);
    }
    if (fd >= 0)
        ::close(fd);
    QString error;
    std::unique_ptr<ProfileSession> session =
        ProfileSession::open(boundProfileCalls(), QFile::decodeName(path), &error);
    if (!session)
        qCWarning(lcBootstrap, "%s cannot be created: %s", path, qPrintable(error));
    return NewConfiguration(std::move(session));
}

/// The user's DNS domain as a domain member keeps it: the logon's, else the machine's default domain.
std::string userDnsDomain(const DomainRegistry& registry)
{
    std::optional<std::string> domain;
    if (registry.keyExists(DomainRegistry::Root::CurrentUser, "Volatile Environment"))
        domain = registry.stringValue(DomainRegistry::Root::CurrentUser, "Volatile Environment", "USERDNSDOMAIN");
    else
        domain = registry.stringValue(DomainRegistry::Root::LocalMachine,
                                      "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", "DefaultDomainName");
    return cut(domain.value_or(std::string()), kNameSize);
}

/// Copies the KDCs of every realm the domain registry lists, into the configuration and a new krb.con.
void copyDomainRealms(const DomainRegistry& registry, NewConfiguration& config, QByteArray* krbCon)
{
    constexpr auto root = DomainRegistry::Root::LocalMachine;
    for (int index = 0;; ++index) {
        const std::optional<std::string> name = registry.subkeyName(root, kDomainsKey, index);
        if (!name)
            break;
        const std::string realm = cut(*name, kNameSize);
        const std::string key = std::string(kDomainsKey) + "\\" + realm;
        if (!registry.keyExists(root, key))
            continue;
        const std::optional<QByteArray> kdcNames = registry.binaryValue(root, key, "KdcNames");
        if (!kdcNames || kdcNames->isEmpty())
            continue;
        // A list of NUL-ended names, ended by an empty one; the last may lack its NUL.
        for (const QByteArray& kdc : kdcNames->split('\0')) {
            if (kdc.isEmpty())
                break;
            config.add("realms", realm.c_str(), "kdc", kdc.constData());
            if (krbCon)
                *krbCon += QByteArray(realm.c_str()) + '\t' + kdc + '\n';
        }
    }
}

/// The realm the Kerberos library finds for a name without one, reading the configuration as it now is.
std::string libraryDefaultRealm()
{
    std::string realm;
    krb5_context context = nullptr;
    if (pkrb5_init_context(&context) != 0)
        return realm;
    krb5_principal principal = nullptr;
    if (pkrb5_parse_name(context, "foo", &principal) == 0) {
        if (principal->realm.length < kNameSize - 1)
            realm.assign(principal->realm.data, principal->realm.length);
        pkrb5_free_principal(context, principal);
    }
    pkrb5_free_context(context);
    return realm;
}

void createEmptyRealmFile()
{
    char path[kPathSize] = {};
    if (GetKrbRealmConPath(path, sizeof path) == 0 && path[0] && missing(path))
        createConfigFile(path, QByteArray());
}

/// Kerberos 4 alone: a krb.con naming the realm its library knows, KDCs found through DNS.
void createKerberos4Files()
{
    char realm[KRB4_REALM_SIZE] = {};
    if (pkrb_get_tf_realm(ptkt_string(), realm) != 0) {
        realm[0] = '\0';
        if (pkrb_get_lrealm(realm, 1) != 0)
            realm[0] = '\0';
    }
    realm[sizeof realm - 1] = '\0';
    char path[kPathSize] = {};
    GetKrbConPath(path, sizeof path);
    if (path[0] && !opensForReading(path) && missing(path))
        createConfigFile(path, QByteArray(realm) + "\n.KERBEROS.OPTION. dns\n");
    createEmptyRealmFile();
}

} // namespace

void CreateMissingConfig()
{
    CreateMissingConfig(tavro::Settings(), tavro::windowsDomainRegistry());
}

void CreateMissingConfig(const tavro::Settings& settings, const DomainRegistry* registry)
{
    if (settings.dword(QStringLiteral("CreateMissingConfig")) == 0)
        return;
    if (!hKrb5Lib) {
        if (hKrb4Lib)
            createKerberos4Files();
        return;
    }

    char configPath[kPathSize] = {};
    GetKrb5ConfigPath(configPath, sizeof configPath);
    std::optional<NewConfiguration> config = openNewConfiguration(configPath);
    if (!config)
        return;

    // krb.con is made only where there is none, and appears whole once it is complete.
    char krbConPath[kPathSize] = {};
    GetKrbConPath(krbConPath, sizeof krbConPath);
    std::optional<QByteArray> krbCon;
    if (krbConPath[0] && !opensForReading(krbConPath) && missing(krbConPath))
        krbCon.emplace();

    config->add("libdefaults", "dns_lookup_kdc", "true");
    config->add("libdefaults", "noaddresses", "true");

    std::string realm;
    bool realmLookupThroughDns = false;
    if (registry) {
        const std::string domain = userDnsDomain(*registry);
        if (!domain.empty()) {
            realm = domain;
            if (krbCon)
                *krbCon += QByteArray(realm.c_str()) + '\n';
            const std::string key = cut(std::string(kDomainsKey) + "\\" + domain, kNameSize);
            if (registry->keyExists(DomainRegistry::Root::LocalMachine, key))
                copyDomainRealms(*registry, *config, krbCon ? &*krbCon : nullptr);
        }
    } else {
        // While the library looks for the realm below, it may ask DNS; afterwards it no longer guesses.
        config->add("libdefaults", "dns_lookup_realm", "true");
        realmLookupThroughDns = true;
    }
    config->save();

    if (realm.empty()) {
        realm = libraryDefaultRealm();
        // Also when nothing was found: the first line of krb.con is its default realm's, never a host or option.
        if (krbCon)
            *krbCon += QByteArray(realm.c_str()) + '\n';
    }
    if (realmLookupThroughDns)
        config->update("libdefaults", "dns_lookup_realm", "true", "false");
    if (!realm.empty())
        config->add("libdefaults", "default_realm", realm.c_str());
    config->save();
    config.reset();
    keepProfile(nullptr);

    if (krbCon) {
        *krbCon += ".KERBEROS.OPTION. dns\n";
        createConfigFile(krbConPath, *krbCon);
    }
    createEmptyRealmFile();
}
