// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/RegistryStore.h"

#include <QString>

#include <span>

namespace tavro {

/// The program's key; the sections are subkeys of it.
inline constexpr const char* kProgramKey = "Software\\Vexa\\Tavro32";
inline constexpr const char* kKerberos5Key = "Software\\Vexa\\Kerberos5";
inline constexpr const char* kKerberos4Key = "Software\\Vexa\\Kerberos4";

enum class SettingType { Dword, String };

struct SettingDefinition
{
    const char* name;
    const char* section;
    SettingType type;
    quint32 dwordDefault;
    const char* stringDefault; ///< null: the value is absent by default
};

/// The program's own setting of that name (letter case ignored), with its section, type and default.
const SettingDefinition* findSetting(const QString& name);

/**
 * Typed access to the program's settings in a registry store. The store is
 * passed in, so tests can point it at a directory of their own.
 */
class Settings
{
public:
    explicit Settings(RegistryStore store = RegistryStore::currentUser());

    /// A DWORD setting; a missing value reads as the table's default.
    quint32 dword(const QString& name) const;
    /// A string setting; a missing value reads as the table's default (possibly null).
    QString string(const QString& name) const;
    bool setDword(const QString& name, quint32 value);
    bool setString(const QString& name, const QString& value);

    /// Raw access by section, for the values outside the table ("Window size").
    quint32 dword(const QString& section, const QString& name, quint32 fallback) const;
    QString string(const QString& section, const QString& name, const QString& fallback = QString()) const;
    bool setDword(const QString& section, const QString& name, quint32 value);
    bool setString(const QString& section, const QString& name, const QString& value);

    /// The logon-session cache that stands for the Windows logon session ("" when there is none).
    QString logonSessionCache() const;

    RegistryStore& store() { return m_store; }
    const RegistryStore& store() const { return m_store; }

private:
    RegistryStore m_store;
};

/**
 * Stores `text` (its first 260 characters) as the string value `name` of
 * `subkey`, creating the key when needed; an empty text deletes the value.
 * Returns 0 on success and 1 on failure.
 */
int WriteRegistryString(const QString& name, const QString& text, const QString& subkey,
                        RegistryStore store = RegistryStore::currentUser());

/// Puts the helper library's defaults and the program's own settings back to their factory values.
/// "DestroyTicketsOnExit" and the window placement survive. `resetLibraryDefaults` is the helper's
/// Tavro_reset_defaults (null when it is not bound).
void ResetProgramSettings(int (*resetLibraryDefaults)(), RegistryStore store = RegistryStore::currentUser());

/// 1 when the text is one of the words that mean true ("y", "yes", "true", "t", "1", "on"), letter case ignored.
int IsTrueWord(const QString& text);

/// Shows "message: detail" in an OK box with the caption, over the main window.
void ShowErrorBox(const QString& message, const QString& detail, const QString& caption);
/// The same, with the reason (why a file could not be written) shown below it.
void ShowErrorBox(const QString& message, const QString& detail, const QString& caption, const QString& reason);

} // namespace tavro
