// SPDX-License-Identifier: GPL-2.0-or-later
#include "UnreachableKdc.h"
#include "Krb5Conf.h"
#include "SetupFailure.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tavro::test {

UnreachableKdc::UnreachableKdc()
{
    QString error;
    if (!m_directory.isValid())
        failSetup(
            QStringLiteral("cannot create a directory for the unreachable KDC: %1").arg(m_directory.errorString()));
    m_port = LoopbackPort::reserve(LoopbackPort::Protocols::TcpAndUdp, &error);
    if (!m_port.isValid())
        failSetup(error);
    // A TCP socket that is bound but not listening refuses connections. A UDP socket connected to
    // a peer takes datagrams from that peer only; for any other sender the kernel finds no socket
    // and answers "port unreachable", just as for a closed port.
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(uint16_t(m_port.port()));
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_port.udpSocket(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0)
        failSetup(QStringLiteral("cannot connect the UDP socket on 127.0.0.1:%1").arg(m_port.port()));
    error = writeFile(krb5Config(), clientKrb5Conf(realm(), m_port.port()));
    if (!error.isEmpty())
        failSetup(error);
}

QString UnreachableKdc::krb5Config() const
{
    return m_directory.filePath(QStringLiteral("krb5.conf"));
}

QString UnreachableKdc::realm() const
{
    return QStringLiteral("UNREACHABLE.TAVRO.TEST");
}

} // namespace tavro::test
