// SPDX-License-Identifier: GPL-2.0-or-later
#include "Krb5Conf.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro::test {

// Builds a client krb5.conf as UTF-8 text and writes byte arrays to disk; the two functions share
// no state. A caller feeds the result of the first to the second, as SilentKdc does with its own
// port. The text grows in file order, so the optional server lines must be added while the realm's
// block is still open. Problems with the disk come back as text and nothing here throws, so a
// caller has to look at the returned string.
QByteArray clientKrb5Conf(const QString& realm, int kdcPort, int adminPort, int kpasswdPort)
{
    QString text = QStringLiteral("[libdefaults]\n"
                                  "    default_realm = %1\n"
                                  "    dns_lookup_kdc = false\n"
                                  "    dns_lookup_realm = false\n"
                                  "    dns_uri_lookup = false\n"
                                  "    rdns = false\n"
                                  "    dns_canonicalize_hostname = false\n"
                                  "\n"
                                  "[realms]\n"
                                  "    %1 = {\n"
                                  "        kdc = 127.0.0.1:%2\n")
                       .arg(realm)
                       .arg(kdcPort);
    if (adminPort > 0)
        text += QStringLiteral("        admin_server = 127.0.0.1:%1\n").arg(adminPort);
    if (kpasswdPort > 0)
        text += QStringLiteral("        kpasswd_server = 127.0.0.1:%1\n").arg(kpasswdPort);
    text += QStringLiteral("    }\n"
                           "\n"
                           "[domain_realm]\n");
    return text.toUtf8();
}

// Truncates first and then writes in place, so a failure half way leaves a shortened file behind,
// not the old contents.
QString writeFile(const QString& path, const QByteArray& contents, unsigned mode)
{
    const QByteArray name = path.toLocal8Bit();
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    // O_CREAT leaves the mode of a file that was there alone.
    ::fchmod(fd, mode);
    // write() may take fewer bytes than asked, so the loop resumes at the offset reached: after
    // 4096 of 5000 bytes the next call offers the last 904.
    qsizetype written = 0;
    while (written < contents.size()) {
        const ssize_t count = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // The text is built before close(), which could overwrite errno.
            const QString error =
                QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return error;
        }
        written += count;
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0)
        return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

} // namespace tavro::test
