// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tavro {

/**
 * The per-user settings store, laid out like the registry keys the program
 * and its libraries use.
 *
 * A key path such as "Software\Vexa\Tavro32\Settings" names one INI file
 * below the store's directory (here "Tavro32.conf") and a group inside it
 * (here "Settings"); "Software\Vexa\Kerberos5" is the top of Kerberos5.conf.
 * Key paths are compared without regard to letter case, as the registry does,
 * and "/" may stand for "\". Keys outside Software\Vexa are not stored.
 *
 * Values are typed: a string value is written as a quoted string, a DWORD as
 * dword:XXXXXXXX. Every write is atomic (a temporary file renamed over the
 * old one) and serialised between threads and processes, so readers never
 * see half a file.
 */
class RegistryStore
{
public:
    /// The user's own store: $XDG_CONFIG_HOME/Vexa (default ~/.config/Vexa), writable.
    static RegistryStore currentUser();
    /// The machine-wide store: Vexa below each of $XDG_CONFIG_DIRS (default /etc/xdg), read-only;
    /// the first directory that holds a value wins.
    static RegistryStore localMachine();

    RegistryStore(QStringList directories, bool writable);

    std::optional<QString> stringValue(const QString& key, const QString& name) const;
    std::optional<quint32> dwordValue(const QString& key, const QString& name) const;

    /// Whether the key has been created (it may hold no values).
    bool keyExists(const QString& key) const;
    /// Creates the key if it does not exist yet.
    bool createKey(const QString& key);
    bool setString(const QString& key, const QString& name, const QString& value);
    bool setDword(const QString& key, const QString& name, quint32 value);
    /// Deletes a value; a value that does not exist is no failure.
    bool deleteValue(const QString& key, const QString& name);

    bool isWritable() const { return m_writable; }
    QStringList directories() const { return m_directories; }

    /// The file that holds the key, in the first directory; empty for keys outside Software\Vexa.
    QString fileForKey(const QString& key) const;

private:
    QStringList m_directories;
    bool m_writable;
};

} // namespace tavro
