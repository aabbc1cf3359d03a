// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/Defaults.h"

#include "helper/Krb5Support.h"
#include "interfaces/Krb5Extras.h"
#include "platform/RegistryStore.h"

#include <profile.h>

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <mutex>

namespace tavro::helper {

// Resolves each ticket default through three layers: an environment variable, then the user's
// stored value, then a factory value. The table kSpecs drives this, with the Default enumerator as
// index to the row that holds the names and the factory source. get() asks environmentValue() and
// then stored(), which falls back to factory(). Lifetimes and ticket flags may take their factory
// value from the Kerberos configuration, which the whole process shares behind a mutex and reopens
// when its files change.
const QString kDefaultsKey = QStringLiteral("Software\\Vexa\\TicketHelper\\Defaults");

namespace {

enum class Source { Fixed, LifetimeRelation, FlagRelation };

struct Spec
{
    Default which;
    const char* name;
    // Also the answer when the configuration cannot be opened, lacks the relation or holds text
    // that does not parse.
    uint32_t fallback;
    Source source;
    const char* relation; // [libdefaults] relation for the factory value
    const char* environment;
    bool minutes; // the environment gives minutes rather than a flag
};

// Rows stand in the order of enum Default, since specOf() uses the enumerator as index. A new
// default needs its row at the matching place and a larger array size.
constexpr std::array<Spec, 15> kSpecs = {{
    {Default::Lifetime, "lifetime", 600, Source::LifetimeRelation, "ticket_lifetime", "LIFETIME", true},
    {Default::RenewTill, "renew_till", 10080, Source::LifetimeRelation, "renew_lifetime", "RENEW_TILL", true},
    {Default::Forwardable, "forwardable", 1, Source::FlagRelation, "forwardable", "FORWARDABLE", false},
    {Default::NoAddresses, "noaddresses", 1, Source::FlagRelation, "noaddresses", "NOADDRESSES", false},
    {Default::Proxiable, "proxiable", 0, Source::FlagRelation, "proxiable", "PROXIABLE", false},
    {Default::PublicIp, "publicip", 0, Source::Fixed, nullptr, nullptr, false},
    {Default::UseKrb4, "use_krb4", 0, Source::Fixed, nullptr, "USEKRB4", false},
    {Default::LifeMin, "life_min", 5, Source::Fixed, nullptr, nullptr, false},
    {Default::LifeMax, "life_max", 1440, Source::Fixed, nullptr, nullptr, false},
    {Default::RenewMin, "renew_min", 600, Source::Fixed, nullptr, nullptr, false},
    {Default::RenewMax, "renew_max", 43200, Source::Fixed, nullptr, nullptr, false},
    {Default::Renewable, "renewable", 1, Source::Fixed, nullptr, "RENEWABLE", false},
    {Default::UpperCaseRealm, "uppercaserealm", 1, Source::Fixed, nullptr, nullptr, false},
    {Default::MslsaImport, "mslsa_import", 0, Source::Fixed, nullptr, nullptr, false},
    {Default::PreserveKinitSettings, "preserve_kinit_settings", 1, Source::Fixed, nullptr, nullptr, false},
}};

const Spec& specOf(Default which)
{
    return kSpecs[static_cast<std::size_t>(which)];
}

// Stops the build when a row is out of step with the enum, for example if Proxiable (4) stood at
// index 3; one default would otherwise be read and stored under another's name.
static_assert([] {
    for (std::size_t i = 0; i < kSpecs.size(); ++i) {
        if (static_cast<std::size_t>(kSpecs[i].which) != i)
            return false;
    }
    return true;
}());

uint32_t factoryFromProfile(profile_t profile, const Spec& spec)
{
    uint32_t value = spec.fallback;
    if (spec.source == Source::FlagRelation) {
        int flag = 0;
        if (profile_get_boolean(profile, "libdefaults", spec.relation, nullptr, spec.fallback != 0, &flag) == 0)
            value = flag ? 1 : 0;
    } else {
        char* text = nullptr;
        // A missing relation succeeds with a null text, because the default passed is null, so
        // both are checked.
        if (profile_get_string(profile, "libdefaults", spec.relation, nullptr, nullptr, &text) == 0 && text) {
            krb5_deltat seconds = 0;
            // A span such as "10h" parses to 36000 seconds and gives 600 minutes; zero, negative
            // or unreadable spans keep the fallback.
            if (krb5_string_to_deltat(text, &seconds) == 0 && seconds > 0)
                value = static_cast<uint32_t>(seconds / 60);
            profile_release_string(text);
        }
    }
    return value;
}

/// Which configuration files the library would read now, and the state of each.
QByteArray configurationState()
{
    QByteArray state = qgetenv("KRB5_CONFIG");
    char** files = nullptr;
    if (krb5_get_default_config_files(&files) != 0 || !files)
        return state;
    for (char** file = files; *file; ++file) {
        struct stat status
        {
        };
        state += '\0';
        state += *file;
        // A file that cannot be examined adds just its path, so its later appearance changes the
        // state. Inode, size and nanosecond time together notice a replaced file as well as one
        // edited in place.
        if (::stat(*file, &status) == 0)
            state += QByteArray::number(qint64(status.st_ino)) + ' ' + QByteArray::number(qint64(status.st_size)) +
                     ' ' + QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' +
                     QByteArray::number(qint64(status.st_mtim.tv_nsec));
    }
    krb5_free_config_files(files);
    return state;
}

/**
 * The Kerberos configuration the factory values come from, opened once and
 * again only when the files it came from changed, rather than for each value:
 * a dialog asks for a dozen of them at a time.
 */
class FactoryConfiguration
{
public:
    static FactoryConfiguration& instance()
    {
        // Never destroyed: a request thread may still ask while the process ends.
        static auto* configuration = new FactoryConfiguration;
        return *configuration;
    }

    /// Calls read with the profile (null when the configuration cannot be opened) under the lock.
    template <typename Read> uint32_t read(Read read)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken before the files are opened: a change in between makes the next call see a
        // different state and open them again.
        const QByteArray state = configurationState();
        // The first call needs m_opened, since a state without content would equal the initial
        // m_state.
        if (!m_opened || state != m_state) {
            if (m_profile)
                profile_release(m_profile);
            m_profile = nullptr;
            ContextPtr context;
            // krb5_get_profile hands out a copy the caller owns, so it outlives the context and is
            // released above on the next change. A failed open stays null until the state changes.
            if (makeContext(context) == 0 && krb5_get_profile(context.get(), &m_profile) != 0)
                m_profile = nullptr;
            m_state = state;
            m_opened = true;
        }
        // Still under the lock, so no other thread can release the profile meanwhile. The callback
        // must not call read() again: the mutex is not recursive.
        return read(m_profile);
    }

private:
    std::mutex m_mutex;
    profile_t m_profile = nullptr;
    QByteArray m_state;
    bool m_opened = false;
};

/// A [libdefaults] value of the Kerberos configuration the library would read now.
uint32_t factoryFromConfiguration(const Spec& spec)
{
    return FactoryConfiguration::instance().read(
        [&spec](profile_t profile) { return profile ? factoryFromProfile(profile, spec) : spec.fallback; });
}

} // namespace

// Numbers are tried first, so "0" is false while "2" and "-1" are true. A word outside the list,
// be it "no" or a misspelling, is false.
bool parseFlag(const QString& text)
{
    const QString word = text.trimmed().toLower();
    bool isNumber = false;
    const long long number = word.toLongLong(&isNumber);
    if (isNumber)
        return number != 0;
    for (const char* yes : {"y", "yes", "true", "t", "on"}) {
        if (word == QLatin1String(yes))
            return true;
    }
    return false;
}

QString Defaults::valueName(Default which)
{
    return QLatin1String(specOf(which).name);
}

const char* Defaults::environmentName(Default which)
{
    return specOf(which).environment;
}

bool Defaults::overridden(Default which)
{
    const char* name = specOf(which).environment;
    return name && !qEnvironmentVariableIsEmpty(name);
}

// Gives nothing when minutes do not parse, for example "10h", and get() then goes on to the stored
// value. For a flag, unknown words count as 0.
std::optional<uint32_t> Defaults::environmentValue(Default which)
{
    const Spec& spec = specOf(which);
    if (!overridden(which))
        return std::nullopt;
    const QString text = qEnvironmentVariable(spec.environment).trimmed();
    if (!spec.minutes)
        return parseFlag(text) ? 1u : 0u;
    bool ok = false;
    const uint32_t minutes = text.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return minutes;
}

uint32_t Defaults::factory(Default which)
{
    const Spec& spec = specOf(which);
    return spec.source == Source::Fixed ? spec.fallback : factoryFromConfiguration(spec);
}

uint32_t Defaults::stored(Default which)
{
    const std::optional<quint32> value = RegistryStore::currentUser().dwordValue(kDefaultsKey, valueName(which));
    return value ? *value : factory(which);
}

uint32_t Defaults::get(Default which)
{
    // Presence decides here, not the value: a 0 from the environment, such as FORWARDABLE=no,
    // still wins over a stored 1.
    if (const std::optional<uint32_t> value = environmentValue(which))
        return *value;
    return stored(which);
}

MinuteRange Defaults::lifetimeRange()
{
    return MinuteRange(get(Default::LifeMin), get(Default::LifeMax));
}

MinuteRange Defaults::renewRange()
{
    return MinuteRange(get(Default::RenewMin), get(Default::RenewMax));
}

bool Defaults::set(Default which, uint32_t value, QString* error)
{
    RegistryStore store = RegistryStore::currentUser();
    if (store.setDword(kDefaultsKey, valueName(which), value))
        return true;
    if (error)
        *error = store.lastError();
    return false;
}

bool Defaults::reset()
{
    RegistryStore store = RegistryStore::currentUser();
    bool ok = true;
    // The deletion stands before ok so that && cannot skip it: after one failure the remaining
    // values are still tried.
    for (const Spec& spec : kSpecs)
        ok = store.deleteValue(kDefaultsKey, QLatin1String(spec.name)) && ok;
    return ok;
}

} // namespace tavro::helper
