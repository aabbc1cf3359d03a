// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tavro {

/**
 * The desktop's autostart entry of the program: $XDG_CONFIG_HOME/autostart/org.tavro.Tavro.desktop
 * (~/.config when XDG_CONFIG_HOME is unset or not absolute), which a desktop that follows the XDG autostart
 * rules starts at login.
 *
 * The file name is the program's own, so whatever file bears it is taken for the program's entry: enabled()
 * reads it as the desktop would, enable() replaces it with one that starts this program with -autoinit, and
 * disable() removes it, whoever wrote it.
 */
class AutostartEntry
{
public:
    /// The entry in the user's autostart folder.
    AutostartEntry();
    /// The entry at `path`.
    explicit AutostartEntry(QString path);

    static QString defaultPath();
    const QString& path() const { return m_path; }

    /// Whether the entry is there and not switched off (Hidden=true, X-GNOME-Autostart-enabled=false).
    bool enabled() const;

    /**
     * Writes the entry, starting `program` -autoinit, in one step: an earlier entry stays whole should the
     * write fail. Makes the autostart folder when it is missing. False with the reason in `error` on failure.
     */
    bool enable(const QString& program, QString* error) const;

    /// Removes the entry; an entry that is not there is no failure. False with the reason in `error`.
    bool disable(QString* error) const;

    /// `program` as the first word of an Exec line, quoted where the desktop entry rules ask for it.
    static QString execArgument(const QString& program);

private:
    QString m_path;
};

} // namespace tavro
