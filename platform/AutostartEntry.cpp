// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/AutostartEntry.h"

#include "krb5config/AtomicFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace tavro {

namespace {

// Reads, writes and removes the desktop entry that starts the program at login. The object holds
// only the path, so each call looks at the disk afresh. enable builds the Exec line in two layers,
// quoting the argument and then escaping the whole value, and writes it through AtomicFile;
// enabled scans the file line by line for the keys that switch it off; disable deletes it.
const char kFileName[] = "org.tavro.Tavro.desktop";

QString tr(const char* text)
{
    return QCoreApplication::translate("AutostartEntry", text);
}

/// The characters that make an argument of an Exec line need quotes.
bool needsQuotes(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

/// A value of a string key: backslash, line feed, tab and carriage return are written as escapes.
QString escapedValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        // The backslash must be escaped along with the control characters, or a reader could not
        // tell a path's own "\n" from a line feed.
        switch (c.unicode()) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool isTrue(const QByteArray& value)
{
    // Only the exact lower-case word counts; "True" or "1" does not.
    return value.trimmed() == "true";
}

} // namespace

AutostartEntry::AutostartEntry() : m_path(defaultPath()) {}

AutostartEntry::AutostartEntry(QString path) : m_path(std::move(path)) {}

QString AutostartEntry::defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is to be ignored, as if it were not set.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1String("/.config");
    return base + QLatin1String("/autostart/") + QLatin1String(kFileName);
}

bool AutostartEntry::enabled() const
{
    QFile file(m_path);
    // A file that is missing or cannot be read counts as not enabled.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    // A readable file is on unless a key says otherwise, so even an empty one is enabled.
    bool on = true;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        // Trimming also takes off the carriage return of a file with CRLF line ends.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Keys of other groups, such as those of desktop actions, must not switch the entry
            // off.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1);
        // The flag only ever goes from true to false: a later Hidden=false does not bring the
        // entry back.
        if (key == "Hidden" && isTrue(value))
            on = false;
        else if (key == "X-GNOME-Autostart-enabled" && value.trimmed() == "false")
            on = false;
    }
    return on;
}

QString AutostartEntry::execArgument(const QString& program)
{
    // An empty program is quoted as "" so that it still takes the place of the first word.
    bool quote = program.isEmpty();
    QString quoted;
    for (const QChar c : program) {
        quote = quote || needsQuotes(c);
        // Inside double quotes these four keep their meaning only behind a backslash.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The four characters given a backslash above all need quotes as well, so the unquoted branch
    // can use program unchanged.
    QString argument = quote ? QLatin1Char('"') + quoted + QLatin1Char('"') : program;
    // A percent sign would start a field code.
    return argument.replace(QLatin1Char('%'), QLatin1String("%%"));
}

bool AutostartEntry::enable(const QString& program, QString* error) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = tr("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // The order of the layers matters. For /opt/a$b the quoting gives "/opt/a\$b", and the value
    // escape then doubles the backslash to "/opt/a\\$b". A reader undoes them in reverse. The
    // option is added after the quoting, so it stays a separate argument.
    const QString text = QLatin1String("[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=Tavro\n"
                                       "Exec=") +
                         escapedValue(execArgument(program) + QLatin1String(" -autoinit")) +
                         QLatin1String("\n"
                                       "Icon=org.tavro.Tavro\n"
                                       "X-GNOME-Autostart-enabled=true\n");
    // Whole or not at all, also on a full disk; an entry that is a link to the user's own file is written there.
    const QFileInfo entry(m_path);
    // A link whose target is gone has no canonical path, so then m_path itself is used.
    const QString target = entry.isSymLink() && entry.exists() ? entry.canonicalFilePath() : m_path;
    const QByteArray bytes = text.toUtf8();
    // Creating comes first, and only a file found already there leads to a replace. The second
    // result takes the place of the first, so the check below judges the last attempt.
    krb5config::AtomicWriteResult written = krb5config::AtomicFile::create(target, bytes);
    if (written.existed)
        written = krb5config::AtomicFile::replace(target, bytes, {});
    if (!written.ok()) {
        if (error)
            *error = written.error;
        return false;
    }
    return true;
}

bool AutostartEntry::disable(QString* error) const
{
    QFile file(m_path);
    // exists() follows links and is false for one that points nowhere; the link test makes sure
    // such an entry is still removed.
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return true;
    // Removing a link deletes the link and leaves the file it points to.
    if (file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace tavro
