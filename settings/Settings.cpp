// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/Settings.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <QWidget>

#include <array>

namespace tavro {
namespace {

// Resolves settings by name through a fixed table that gives section, type and default, then reads
// or writes them in a RegistryStore under the program's key. The overloads taking only a name go
// through findSetting() and pass on to those taking a section, which use no table. Missing values
// become defaults on reading and are not written back, so deleting a value is enough to reset it.
// The free functions at the end write strings under any key, reset a chosen list of values and
// show error boxes.
constexpr std::array kSettings = {
    SettingDefinition{"DebugWindow", "Settings", SettingType::Dword, 0, nullptr},
    SettingDefinition{"LargeIcons", "Settings", SettingType::Dword, 1, nullptr},
    SettingDefinition{"DestroyTicketsOnExit", "Settings", SettingType::Dword, 0, nullptr},
    SettingDefinition{"LowTicketAlarm", "Settings", SettingType::Dword, 1, nullptr},
    SettingDefinition{"AutoRenewTickets", "Settings", SettingType::Dword, 1, nullptr},
    SettingDefinition{"CreateMissingConfig", "Settings", SettingType::Dword, 0, nullptr},
    SettingDefinition{"TIMEHOST", "Settings", SettingType::String, 0, nullptr},
    // The cache the system's login fills (for example KCM: or KEYRING:persistent:1000); it stands for the
    // Windows logon session. Empty: this machine has none, and importing is off.
    SettingDefinition{"LogonSessionCache", "Settings", SettingType::String, 0, ""},
    // What the Kerberos 4 pages show for a missing krb.con ("<realm> <kdc>") and krbrealm.con ("<domain> <realm>").
    SettingDefinition{"Krb4DefaultRealm", "Settings", SettingType::String, 0, "EXAMPLE.COM"},
    SettingDefinition{"Krb4DefaultKdc", "Settings", SettingType::String, 0, "kerberos.example.com"},
    SettingDefinition{"Krb4DefaultDomain", "Settings", SettingType::String, 0, ".example.com"},
};

/// Values the reset deletes, in this order. "AfsStatus" is no longer written but may linger in old stores.
constexpr std::array kResetValues = {"AutoRenewTickets", "CreateMissingConfig", "DebugWindow",   "LargeIcons",
                                     "TIMEHOST",         "AfsStatus",           "LowTicketAlarm"};

// Counted in QChar units and applied only by WriteRegistryString(); Settings::setString() passes
// its text on whole.
constexpr qsizetype kRegistryStringLimit = 260;

// "Settings" becomes "Software\Vexa\Tavro32\Settings".
QString sectionKey(const QString& section)
{
    return QLatin1String(kProgramKey) + QLatin1Char('\\') + section;
}

} // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed; an unknown name gives null.
const SettingDefinition* findSetting(const QString& name)
{
    for (const SettingDefinition& setting : kSettings) {
        if (name.compare(QLatin1String(setting.name), Qt::CaseInsensitive) == 0)
            return &setting;
    }
    return nullptr;
}

Settings::Settings(RegistryStore store) : m_store(std::move(store)) {}

quint32 Settings::dword(const QString& name) const
{
    const SettingDefinition* setting = findSetting(name);
    // Q_ASSERT is gone in release builds, where an unknown name reads as 0 through the test below.
    Q_ASSERT(setting && setting->type == SettingType::Dword);
    if (!setting)
        return 0;
    return dword(QLatin1String(setting->section), name, setting->dwordDefault);
}

QString Settings::string(const QString& name) const
{
    const SettingDefinition* setting = findSetting(name);
    Q_ASSERT(setting && setting->type == SettingType::String);
    if (!setting)
        return {};
    // Keeps null and empty apart: TIMEHOST has no default and gives a null string,
    // LogonSessionCache gives an empty one that is not null.
    const QString fallback = setting->stringDefault ? QString::fromLatin1(setting->stringDefault) : QString();
    return string(QLatin1String(setting->section), name, fallback);
}

bool Settings::setDword(const QString& name, quint32 value)
{
    const SettingDefinition* setting = findSetting(name);
    // A name outside the table returns false and writes nothing. The type in the table is not
    // compared here.
    return setting && setDword(QLatin1String(setting->section), name, value);
}

bool Settings::setString(const QString& name, const QString& value)
{
    const SettingDefinition* setting = findSetting(name);
    return setting && setString(QLatin1String(setting->section), name, value);
}

quint32 Settings::dword(const QString& section, const QString& name, quint32 fallback) const
{
    // The fallback is used only when the store yields no value; a stored 0 is returned as 0, even
    // for LargeIcons with its default of 1.
    return m_store.dwordValue(sectionKey(section), name).value_or(fallback);
}

QString Settings::string(const QString& section, const QString& name, const QString& fallback) const
{
    return m_store.stringValue(sectionKey(section), name).value_or(fallback);
}

bool Settings::setDword(const QString& section, const QString& name, quint32 value)
{
    return m_store.setDword(sectionKey(section), name, value);
}

bool Settings::setString(const QString& section, const QString& name, const QString& value)
{
    return m_store.setString(sectionKey(section), name, value);
}

QString Settings::logonSessionCache() const
{
    // A value of blanks alone therefore counts as no cache.
    return string(QStringLiteral("LogonSessionCache")).trimmed();
}

int WriteRegistryString(const QString& name, const QString& text, const QString& subkey, RegistryStore store)
{
    // The key is made before the text is looked at, so an empty text also creates a missing key.
    if (!store.keyExists(subkey) && !store.createKey(subkey))
        return 1;
    if (text.isEmpty())
        return store.deleteValue(subkey, name) ? 0 : 1;
    // There is nobody to tell about the change: every reader goes back to the store, which the write
    // replaces atomically.
    return store.setString(subkey, name, text.left(kRegistryStringLimit)) ? 0 : 1;
}

void ResetProgramSettings(int (*resetLibraryDefaults)(), RegistryStore store)
{
    // Runs before the key test, so the library's defaults are restored even when the program has
    // no stored settings.
    if (resetLibraryDefaults)
        resetLibraryDefaults();
    const QString key = sectionKey(QStringLiteral("Settings"));
    if (!store.keyExists(key))
        return;
    // Results are ignored, so one failed deletion does not stop the rest. Table entries not in the
    // list, such as LogonSessionCache, keep their stored values.
    for (const char* name : kResetValues)
        store.deleteValue(key, QLatin1String(name));
}

int IsTrueWord(const QString& text)
{
    static const QStringList trueWords = {QStringLiteral("y"), QStringLiteral("yes"), QStringLiteral("true"),
                                          QStringLiteral("t"), QStringLiteral("1"),   QStringLiteral("on")};
    // The whole text must match: "YES" gives 1, while "yes " with a trailing blank gives 0.
    return trueWords.contains(text, Qt::CaseInsensitive) ? 1 : 0;
}

void ShowErrorBox(const QString& message, const QString& detail, const QString& caption)
{
    ShowErrorBox(message, detail, caption, QString());
}

void ShowErrorBox(const QString& message, const QString& detail, const QString& caption, const QString& reason)
{
    QWidget* mainWindow = nullptr;
    // The cast fails when there is no QApplication, and the box is then requested without an
    // owner.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        mainWindow = app->activeWindow();
        // With no active window, for example while another program has the focus, the first
        // QMainWindow found becomes the owner.
        if (!mainWindow) {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isWindow() && widget->inherits("QMainWindow")) {
                    mainWindow = widget;
                    break;
                }
            }
        }
    }
    // Compared exactly, letter case included; a caption other than "Warning" gets the error icon.
    const MessageIcon icon = caption == QLatin1String("Warning") ? MessageIcon::Warning : MessageIcon::Error;
    MessageRequest request{
        message + QStringLiteral(": ") + detail, caption, icon, MessageButtons::Ok, mainWindow, reason};
    request.detailShown = true;
    showMessage(request);
}

} // namespace tavro
