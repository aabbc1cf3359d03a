// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tavro::helper {

/// The stored ticket defaults, in the order of the library's table.
enum class Default {
    Lifetime,
    RenewTill,
    Forwardable,
    NoAddresses,
    Proxiable,
    PublicIp,
    UseKrb4,
    LifeMin,
    LifeMax,
    RenewMin,
    RenewMax,
    Renewable,
    UpperCaseRealm,
    MslsaImport,
    PreserveKinitSettings,
};

/// The longest span a ticket request can carry, in minutes: the Kerberos library counts it in signed 32-bit seconds.
inline constexpr uint32_t kLongestRequestMinutes = INT32_MAX / 60;

/// The minutes from a lowest to a highest value, both included, within what a ticket request can carry.
class MinuteRange
{
public:
    /// Both ends are cut to kLongestRequestMinutes; a highest value below the lowest counts as the lowest.
    constexpr MinuteRange(uint32_t lowest, uint32_t highest)
        : m_lowest(std::min(lowest, kLongestRequestMinutes)),
          m_highest(std::clamp(highest, m_lowest, kLongestRequestMinutes))
    {
    }
    constexpr uint32_t lowest() const { return m_lowest; }
    constexpr uint32_t highest() const { return m_highest; }
    /// The nearest value within the range.
    constexpr uint32_t clamp(uint32_t minutes) const { return std::clamp(minutes, m_lowest, m_highest); }
    constexpr bool operator==(const MinuteRange&) const = default;

private:
    uint32_t m_lowest;
    uint32_t m_highest;
};

/// Registry store key of the stored defaults (a user key).
extern const QString kDefaultsKey;

/**
 * The ticket defaults: stored per user (DWORD values named after each
 * default), else the factory value. Lifetimes are minutes; the factory
 * lifetimes and ticket flags come from [libdefaults] of the Kerberos
 * configuration where it sets them.
 */
class Defaults
{
public:
    /// The value in force: the environment override, else the stored value, else the factory value.
    static uint32_t get(Default which);
    /// The stored value, else the factory value; environment overrides are not applied.
    static uint32_t stored(Default which);
    /// The factory value (from the Kerberos configuration where it has one).
    static uint32_t factory(Default which);
    /// Stores a value; false when the store cannot be written, and then `error` (when given) says why.
    static bool set(Default which, uint32_t value, QString* error = nullptr);
    /// Deletes every stored default; false when the store cannot be written.
    static bool reset();

    /// The environment variable that overrides a default, or null.
    static const char* environmentName(Default which);
    /// Whether the environment overrides a default (its variable is set); the dialogs then lock that field.
    static bool overridden(Default which);
    /// The value the environment gives, when it gives a usable one.
    static std::optional<uint32_t> environmentValue(Default which);

    /// The ticket lifetimes allowed: life_min to life_max in force.
    static MinuteRange lifetimeRange();
    /// The renewable lifetimes allowed: renew_min to renew_max in force.
    static MinuteRange renewRange();

    /// The value name in the store ("lifetime", "renew_till", ...).
    static QString valueName(Default which);
};

/// Parses a yes/no word or a number: "1", "yes", "true", "t", "y", "on" and non-zero numbers are true.
bool parseFlag(const QString& text);

} // namespace tavro::helper
