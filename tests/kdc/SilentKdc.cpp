// SPDX-License-Identifier: GPL-2.0-or-later
#include "SilentKdc.h"
#include "Krb5Conf.h"
#include "SetupFailure.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::test {

// Accepts Kerberos traffic on one loopback port and answers none of it. The constructor reserves
// the port, writes a krb5.conf that points to it and starts a thread in serve(), which reads and
// discards until the eventfd wakes it. The destructor signals that eventfd and joins the thread
// before anything it uses is closed.
SilentKdc::SilentKdc()
{
    QString error;
    if (!m_directory.isValid())
        failSetup(QStringLiteral("cannot create a directory for the silent KDC: %1").arg(m_directory.errorString()));
    m_port = LoopbackPort::reserve(LoopbackPort::Protocols::TcpAndUdp, &error);
    if (!m_port.isValid())
        failSetup(error);
    // The reserved socket is merely bound; connections would be refused without this.
    if (::listen(m_port.tcpSocket(), 16) != 0)
        failSetup(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_port.port()));
    error = writeFile(krb5Config(), clientKrb5Conf(realm(), m_port.port()));
    if (!error.isEmpty())
        failSetup(error);
    m_wakeUp = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeUp < 0)
        failSetup(QStringLiteral("eventfd failed"));
    // Comes last, because serve() uses the sockets and the eventfd as soon as it runs.
    m_thread = std::thread([this] { serve(); });
}

SilentKdc::~SilentKdc()
{
    // An eventfd takes writes of exactly eight bytes, and a non-zero count makes it readable.
    const uint64_t one = 1;
    if (::write(m_wakeUp, &one, sizeof one) != sizeof one)
        std::terminate(); // the thread would never end
    // The thread still polls m_wakeUp and the sockets of m_port, so it must have ended before they
    // are closed.
    m_thread.join();
    ::close(m_wakeUp);
}

QString SilentKdc::krb5Config() const
{
    return m_directory.filePath(QStringLiteral("krb5.conf"));
}

QString SilentKdc::realm() const
{
    return QStringLiteral("SILENT.TAVRO.TEST");
}

void SilentKdc::serve()
{
    // 0: stop, 1: UDP, 2: TCP listener, then the accepted connections, held open and never answered.
    std::vector<pollfd> fds = {{m_wakeUp, POLLIN, 0}, {m_port.udpSocket(), POLLIN, 0}, {m_port.tcpSocket(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        char buffer[65536];
        if (fds[1].revents)
            (void)::recv(fds[1].fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (fds[2].revents) {
            const int connection = ::accept4(fds[2].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // The new entry has revents 0, so the loop below leaves it alone until the next poll.
            if (connection >= 0)
                fds.push_back({connection, POLLIN, 0});
        }
        for (size_t i = 3; i < fds.size();) {
            if (fds[i].revents && ::recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0) {
                ::close(fds[i].fd);
                // The next entry moves into this place, so the index stays: with connections at 3
                // and 4, erasing 3 puts the old 4 there.
                fds.erase(fds.begin() + qsizetype(i));
            } else {
                ++i;
            }
        }
    }
    // Starts at 3 because the first three descriptors belong to the object, which closes them
    // itself.
    for (size_t i = 3; i < fds.size(); ++i)
        ::close(fds[i].fd);
}

} // namespace tavro::test
