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
 * dword:XXXXXXXX. A write changes only the line of the value it writes; every
 * other line of the file, its mode and its owner stay as they are (see
 * RegistryDocument). A file that exists but cannot be read (or is no regular
 * file, or is larger than 256 MB) is never replaced: lookups pass it by, with
 * one warning, and writes fail. A settings file that is a symbolic link is
 * written through to its target.
 *
 * Every write is atomic (a temporary file in the same directory renamed over
 * the old one), so readers need no lock and never see half a file. Writes are
 * serialised within the process and, through a lock file beside the settings
 * file, between processes; a write waits a bounded time for that lock and then
 * fails with a message. Reads create no lock file, and each file is parsed once
 * and read again only when it changed (its size, times or inode).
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
    /// Creates the key if it does not exist yet. Like every write: false on failure, the reason in lastError().
    bool createKey(const QString& key);
    bool setString(const QString& key, const QString& name, const QString& value);
    bool setDword(const QString& key, const QString& name, quint32 value);
    /// Deletes a value; a value that does not exist is no failure.
    bool deleteValue(const QString& key, const QString& name);

    /// Why the last failed write through this object failed, naming the file; empty after a write that worked.
    QString lastError() const { return m_lastError; }

    bool isWritable() const { return m_writable; }
    QStringList directories() const { return m_directories; }

    /// The file that holds the key, in the first directory; empty for keys outside Software\Vexa.
    QString fileForKey(const QString& key) const;

    /// How many times this process has read a settings file from disk; lookups answered from memory do not count.
    static quint64 readCount();

private:
    QStringList m_directories;
    bool m_writable;
    QString m_lastError;
};

} // namespace tavro
