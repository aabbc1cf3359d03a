// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tavro::test {

/**
 * A free port on 127.0.0.1, held by bound sockets of ours until released, so that no two
 * services of a test realm are given the same port. The TCP socket is bound but not listening
 * (connections to it are refused) until the owner calls listen() on it.
 */
class LoopbackPort
{
public:
    enum class Protocols { Tcp, TcpAndUdp };

    /// Binds 127.0.0.1:0 for TCP and, with TcpAndUdp, the same port for UDP. Invalid on failure, with `error` set.
    static LoopbackPort reserve(Protocols protocols, QString* error = nullptr);

    LoopbackPort() = default;
    ~LoopbackPort();
    LoopbackPort(LoopbackPort&& other) noexcept;
    LoopbackPort& operator=(LoopbackPort&& other) noexcept;
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    bool isValid() const { return m_port > 0; }
    int port() const { return m_port; }
    int tcpSocket() const { return m_tcp; }
    int udpSocket() const { return m_udp; }
    /// Closes the sockets (the port stays known) so that a server can bind it.
    void release();

private:
    int m_port = 0;
    int m_tcp = -1;
    int m_udp = -1;
};

} // namespace tavro::test
