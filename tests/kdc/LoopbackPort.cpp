// SPDX-License-Identifier: GPL-2.0-or-later
#include "LoopbackPort.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::test {
namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Returns a bound descriptor that the caller must close, or -1 with errno telling why. Port 0 asks
// the kernel for a free one.
int boundSocket(int type, int port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may change errno, and reserve() decides by its value whether to try again.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

LoopbackPort LoopbackPort::reserve(Protocols protocols, QString* error)
{
    // The kernel picks a free TCP port; the same number may be taken for UDP, so try a few.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Made anew in each round: when the UDP bind fails, the destructor closes this round's TCP
        // socket before the next one starts.
        LoopbackPort reserved;
        reserved.m_tcp = boundSocket(SOCK_STREAM, 0);
        if (reserved.m_tcp < 0) {
            if (error)
                *error = systemError("cannot bind a TCP socket on 127.0.0.1");
            return {};
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(reserved.m_tcp, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (error)
                *error = systemError("getsockname");
            return {};
        }
        // The port arrives in network byte order. It was requested as 0, so getsockname() is the
        // only way to learn it.
        reserved.m_port = ntohs(address.sin_port);
        if (protocols == Protocols::Tcp)
            return reserved;
        reserved.m_udp = boundSocket(SOCK_DGRAM, reserved.m_port);
        if (reserved.m_udp >= 0)
            return reserved;
        // Just a number already in use for UDP is worth another round; any other error would
        // likely come back with the next port too.
        if (errno != EADDRINUSE) {
            if (error)
                *error = systemError("cannot bind a UDP socket on 127.0.0.1");
            return {};
        }
    }
    if (error)
        *error = QStringLiteral("found no port on 127.0.0.1 free for both TCP and UDP");
    return {};
}

LoopbackPort::~LoopbackPort()
{
    release();
}

// The source is left with port 0 and both descriptors at -1, so its destructor closes nothing and
// isValid() turns false.
LoopbackPort::LoopbackPort(LoopbackPort&& other) noexcept
    : m_port(std::exchange(other.m_port, 0)), m_tcp(std::exchange(other.m_tcp, -1)),
      m_udp(std::exchange(other.m_udp, -1))
{
}

LoopbackPort& LoopbackPort::operator=(LoopbackPort&& other) noexcept
{
    if (this != &other) {
        // Our own sockets are closed first, since overwriting their numbers would leak them.
        release();
        m_port = std::exchange(other.m_port, 0);
        m_tcp = std::exchange(other.m_tcp, -1);
        m_udp = std::exchange(other.m_udp, -1);
    }
    return *this;
}

// Leaves m_port alone, so isValid() stays true afterwards. The -1 makes a second call, such as the
// destructor's, do nothing.
void LoopbackPort::release()
{
    for (int* fd : {&m_tcp, &m_udp}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace tavro::test
