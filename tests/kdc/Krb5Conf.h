// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace tavro::test {

/**
 * The client krb5.conf of a test realm: every server an IP literal on loopback and every DNS
 * lookup the library could make switched off, so nothing leaves this machine. Ports of 0 leave
 * the admin and password servers out.
 */
QByteArray clientKrb5Conf(const QString& realm, int kdcPort, int adminPort = 0, int kpasswdPort = 0);

/// Writes a whole file with the given mode (the umask may only narrow it). Returns an error text, empty on success.
QString writeFile(const QString& path, const QByteArray& contents, unsigned mode = 0644);

} // namespace tavro::test
