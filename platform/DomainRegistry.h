// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>

#include <optional>
#include <string>

namespace tavro {

/**
 * What a machine joined to a Windows domain keeps about that domain in its
 * registry: the user's DNS domain and, per Kerberos realm, the names of its
 * KDCs. The configuration bootstrap reads a new Kerberos configuration from
 * it where it exists. A Linux desktop has no such store, so the program runs
 * without one (windowsDomainRegistry() is null) and lets the Kerberos library
 * find the realm through DNS instead; tests hand the bootstrap a registry of
 * their own.
 *
 * Key paths are relative to a root, use "\" between their parts and are
 * compared without regard to letter case, as the registry does.
 */
class DomainRegistry
{
public:
    enum class Root { CurrentUser, LocalMachine };

    virtual ~DomainRegistry() = default;

    /// Whether the key exists and can be opened for reading.
    virtual bool keyExists(Root root, const std::string& path) const = 0;
    /// A string value of a key; nothing when the key or the value is missing.
    virtual std::optional<std::string> stringValue(Root root, const std::string& path,
                                                   const std::string& name) const = 0;
    /// The raw bytes of a value (a list of NUL-ended strings for KdcNames); nothing when it is missing.
    virtual std::optional<QByteArray> binaryValue(Root root, const std::string& path,
                                                  const std::string& name) const = 0;
    /// The name of the subkey at `index` (from 0) of a key; nothing past the last one.
    virtual std::optional<std::string> subkeyName(Root root, const std::string& path, int index) const = 0;
};

/// The machine's Windows domain information: none on Linux.
const DomainRegistry* windowsDomainRegistry();

} // namespace tavro
