// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/Krb4ConfigFiles.h"

#include "krb5config/AtomicFile.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Krb4ConfigFiles", text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/// A symlink chain may be this long before the kernel gives up on it, and so do we.
constexpr int kMaxLinks = 40;

/// What an open for reading and writing found.
struct Opened
{
    std::optional<QByteArray> content; ///< the whole file; unset when it could not be opened or read
    int error = 0;                     ///< errno of the failure; ENOENT for a missing file
    QString reason;                    ///< the failure in words for a message box
};

/**
 * Opens an existing file for reading and writing, as the pages always have: a file this user may not write is
 * treated as not there for reading and refused for writing, even where its folder would let it be replaced.
 */
Opened openReadWrite(const QString& path)
{
    Opened opened;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        opened.error = errno;
        opened.reason = tr("%1 cannot be opened for writing: %2.").arg(path, systemError(opened.error));
        return opened;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        opened.error = EINVAL;
        opened.reason = tr("%1 is not a regular file; Tavro does not replace it.").arg(path);
        return opened;
    }
    QByteArray content;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            opened.error = errno;
            opened.reason = tr("%1 cannot be read: %2.").arg(path, systemError(opened.error));
            ::close(fd);
            return opened;
        }
        if (count == 0)
            break;
        content.append(buffer, count);
    }
    ::close(fd);
    opened.content = std::move(content);
    return opened;
}

/**
 * The lines of a file without their line ends. A line ends at LF, and a CR right before the LF belongs to the
 * line end; a last line without LF is a line too. Long lines stay whole: cutting them into pieces of a fixed
 * buffer's size would make each piece an entry of its own, and the next write would then split the line in
 * the file for good.
 */
QList<QByteArray> splitLines(const QByteArray& content)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype end = content.indexOf('\n', start);
        if (end < 0) {
            lines.append(content.mid(start));
            break;
        }
        const qsizetype stop = end > start && content.at(end - 1) == '\r' ? end - 1 : end;
        lines.append(content.mid(start, stop - start));
        start = end + 1;
    }
    return lines;
}

bool isDefective(const QByteArray& line)
{
    return !line.contains(' ') && !line.contains('\t');
}

bool isOptionLine(const QByteArray& line)
{
    return line.startsWith(kKrbConOptionPrefix);
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

/// The option a line names: what follows the prefix and the white space after it.
QByteArray optionOf(const QByteArray& line)
{
    qsizetype at = qsizetype(std::strlen(kKrbConOptionPrefix));
    while (at < line.size() && isWhiteSpace(line.at(at)))
        ++at;
    return line.mid(at);
}

/**
 * The default-realm line as it stands, with its line end (CR LF stays CR LF). It is copied whole however long
 * it is, and a first line that ends the file without a LF gets one, so that the first entry does not run into
 * it. No first line at all gives an empty line.
 */
QByteArray firstLineOf(const QByteArray& content)
{
    const qsizetype end = content.indexOf('\n');
    if (end >= 0)
        return content.left(end + 1);
    return content + '\n';
}

/// Where a write lands: the file at the end of a chain of symlinks (which may be missing).
QString followLinks(const QString& path)
{
    QString current = path;
    for (int links = 0; links < kMaxLinks; ++links) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            break;
        current = info.symLinkTarget();
    }
    return current;
}

/**
 * Writes the content `compose` makes of the old content (empty for a missing file): over an existing file by
 * replacing it whole, or as a new file. A file that appears while it is being created is written over as an
 * existing one, as the pages would have opened it.
 */
KrbWriteResult writeConfigFile(const QString& path, const std::function<QByteArray(const QByteArray&)>& compose)
{
    const QString target = followLinks(path);
    KrbWriteResult result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Opened opened = openReadWrite(target);
        if (opened.content) {
            result.reason = tavro::krb5config::AtomicFile::replace(target, compose(*opened.content), {}).error;
            return result;
        }
        if (opened.error != ENOENT) {
            result.reason = opened.reason;
            return result;
        }
        const tavro::krb5config::AtomicWriteResult created =
            tavro::krb5config::AtomicFile::create(target, compose(QByteArray()));
        result.reason = created.error;
        if (created.ok() || !created.existed)
            return result;
    }
    return result;
}

QByteArray settingText(const tavro::Settings& settings, const char* name)
{
    QString value = settings.string(QLatin1String(name)).trimmed();
    if (value.isEmpty()) {
        const tavro::SettingDefinition* setting = tavro::findSetting(QLatin1String(name));
        value = QLatin1String(setting && setting->stringDefault ? setting->stringDefault : "");
    }
    return value.toLocal8Bit();
}

} // namespace

std::optional<KrbConEntries> ReadKrbConEntries(const QString& path)
{
    const Opened opened = openReadWrite(path);
    if (!opened.content)
        return std::nullopt;
    KrbConEntries result;
    QList<QByteArray> lines = splitLines(*opened.content);
    // The default-realm line is not an entry.
    if (!lines.isEmpty())
        lines.removeFirst();
    for (QByteArray& line : lines) {
        // Counted before the option test: ".KERBEROS.OPTION.dns" is defective and still switches dns on.
        if (isDefective(line))
            ++result.defectiveCount;
        if (isOptionLine(line)) {
            if (optionOf(line) == "dns")
                result.dns = true;
            continue;
        }
        result.entries.append(std::move(line));
    }
    return result;
}

KrbWriteResult WriteKrbConEntries(const QString& path, const QList<QByteArray>& entries, bool dns)
{
    return writeConfigFile(path, [&](const QByteArray& old) {
        QByteArray content = firstLineOf(old);
        for (const QByteArray& entry : entries)
            content += entry + '\n';
        if (dns)
            content += QByteArray(kKrbConDnsOptionLine) + '\n';
        return content;
    });
}

KrbWriteResult WriteKrbConDefaultRealm(const QString& path, const QByteArray& realm)
{
    return writeConfigFile(path, [&](const QByteArray& old) {
        QByteArray content = realm + '\n';
        const qsizetype firstEnd = old.indexOf('\n');
        if (firstEnd >= 0 && firstEnd + 1 < old.size()) {
            content += old.mid(firstEnd + 1);
            if (!content.endsWith('\n'))
                content += '\n';
        }
        return content;
    });
}

KrbWriteResult WriteKrbConFile(const QString& path, const QByteArray& content)
{
    return writeConfigFile(path, [&](const QByteArray&) { return content; });
}

std::optional<KrbRealmConEntries> ReadKrbRealmConEntries(const QString& path)
{
    const Opened opened = openReadWrite(path);
    if (!opened.content)
        return std::nullopt;
    KrbRealmConEntries result;
    result.entries = splitLines(*opened.content);
    for (const QByteArray& line : std::as_const(result.entries)) {
        if (isDefective(line))
            ++result.defectiveCount;
    }
    return result;
}

KrbWriteResult WriteKrbRealmConEntries(const QString& path, const QList<QByteArray>& entries)
{
    return writeConfigFile(path, [&](const QByteArray&) {
        QByteArray content;
        for (const QByteArray& entry : entries)
            content += entry + '\n';
        return content;
    });
}

QByteArray DefaultKrb4Realm(const tavro::Settings& settings)
{
    return settingText(settings, "Krb4DefaultRealm");
}

QByteArray DefaultKrb4Kdc(const tavro::Settings& settings)
{
    return settingText(settings, "Krb4DefaultKdc");
}

QByteArray DefaultKrbConEntry(const tavro::Settings& settings)
{
    return settingText(settings, "Krb4DefaultRealm") + ' ' + settingText(settings, "Krb4DefaultKdc");
}

QByteArray DefaultKrbRealmConEntry(const tavro::Settings& settings)
{
    return settingText(settings, "Krb4DefaultDomain") + ' ' + settingText(settings, "Krb4DefaultRealm");
}

bool CreateNewConfigFile(const QString& path, const QByteArray& content, QString* error)
{
    const tavro::krb5config::AtomicWriteResult created = tavro::krb5config::AtomicFile::create(path, content);
    if (!created.ok() && error)
        *error = created.error;
    return created.ok();
}
