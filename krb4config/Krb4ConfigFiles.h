// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tavro {
class Settings;
}

// The program's own reader and writer of the two Kerberos 4 configuration files: KRB.CON (a default-realm line,
// then host lines "REALM host [admin server]", then perhaps the option line ".KERBEROS.OPTION. dns") and
// KRBREALM.CON (mapping lines "domain-or-host REALM"). Both are 8-bit text; an entry is the bytes of one line
// without its line end.
//
// A line ends at LF; a CR right before the LF is not part of the line, and a last line without LF is read whole.
// A line that holds neither a blank nor a tab is a defective entry: it is counted, and it stays an entry.

/// The option line's prefix; the only option the program knows is "dns".
inline constexpr const char* kKrbConOptionPrefix = ".KERBEROS.OPTION.";
/// The option line the program writes when KDCs may be found through DNS.
inline constexpr const char* kKrbConDnsOptionLine = ".KERBEROS.OPTION. dns";

/// What KRB.CON holds for its realm/host page: the lines after the first, option lines taken out.
struct KrbConEntries
{
    QList<QByteArray> entries;
    /// An option line names "dns" (after any white space that follows the prefix, nothing after it).
    bool dns = false;
    /// Lines with neither blank nor tab, option lines included.
    int defectiveCount = 0;
};

/// What KRBREALM.CON holds: every line an entry.
struct KrbRealmConEntries
{
    QList<QByteArray> entries;
    int defectiveCount = 0;
};

/// How a write went: success, or the file could not be opened or written, with the reason for a message box.
struct KrbWriteResult
{
    /// Empty on success; otherwise why the file could not be written (it is then left as it was).
    QString reason;

    bool ok() const { return reason.isEmpty(); }
};

/**
 * Reads the entries of KRB.CON: every line after the first, with its line end removed; option lines set the
 * dns flag and are no entries. Absent (the caller then shows DefaultKrbConEntry()) when the file cannot be
 * opened for reading and writing: missing, read-only for this user, or no regular file.
 */
std::optional<KrbConEntries> ReadKrbConEntries(const QString& path);

/**
 * Writes KRB.CON: its first line as it stands (an empty line when there is none; a line end added when it has
 * none), then every entry and a LF, in list order, then ".KERBEROS.OPTION. dns" and a LF when `dns` is set.
 * Other option lines are not carried over. An entry that holds a LF becomes several lines.
 *
 * The file is replaced as a whole (a new file beside it, renamed over it, mode and, where permitted, owner
 * kept), so that it is never seen half written; a symlink is written through to its target, and a missing
 * file is created (mode 0644 less the umask). A file that this user cannot open for writing is refused, as is
 * one whose folder does not let the new file be made beside it.
 */
KrbWriteResult WriteKrbConEntries(const QString& path, const QList<QByteArray>& entries, bool dns);

/**
 * Puts `realm` as the first line of KRB.CON and keeps every further line as it is (a last line without a line end
 * gets one). Replaced, created and refused as by WriteKrbConEntries(); a missing file becomes the realm line alone.
 */
KrbWriteResult WriteKrbConDefaultRealm(const QString& path, const QByteArray& realm);

/**
 * Writes KRB.CON whole with `content`, for the page that regenerates it from the Kerberos 5 configuration:
 * replaced, created and refused as by WriteKrbConEntries(), so that the file is never seen truncated or half
 * written, and on failure it is left as it was.
 */
KrbWriteResult WriteKrbConFile(const QString& path, const QByteArray& content);

/// Reads the entries of KRBREALM.CON: every line, with its line end removed. Absent as for ReadKrbConEntries().
std::optional<KrbRealmConEntries> ReadKrbRealmConEntries(const QString& path);

/// Writes KRBREALM.CON: every entry and a LF, in list order; replaced, created and refused as by
/// WriteKrbConEntries().
KrbWriteResult WriteKrbRealmConEntries(const QString& path, const QList<QByteArray>& entries);

/// The built-in default Kerberos 4 realm: the setting "Krb4DefaultRealm", its default when left blank.
QByteArray DefaultKrb4Realm(const tavro::Settings& settings);
/// The built-in default KDC host: the setting "Krb4DefaultKdc", its default when left blank.
QByteArray DefaultKrb4Kdc(const tavro::Settings& settings);

/// The entry that stands in for a missing KRB.CON: the default realm, a blank and its KDC host
/// (settings "Krb4DefaultRealm" and "Krb4DefaultKdc"; a setting left blank gives its built-in default).
QByteArray DefaultKrbConEntry(const tavro::Settings& settings);

/// The entry that stands in for a missing KRBREALM.CON: the default domain, a blank and the default realm
/// (settings "Krb4DefaultDomain" and "Krb4DefaultRealm").
QByteArray DefaultKrbRealmConEntry(const tavro::Settings& settings);

/**
 * Creates `path` with `content`, only if nothing is there: the content is written in full to a new file in the
 * same folder and synced, then linked into place in one step that never replaces a file (nor a symlink, which is
 * never followed, dangling or not) that is there by then. The new file is removed in every case. Mode 0644 less
 * the umask. Returns false with the reason in `error` (when given) if the file exists or cannot be created.
 */
bool CreateNewConfigFile(const QString& path, const QByteArray& content, QString* error);
