// SPDX-License-Identifier: GPL-2.0-or-later
#include "HoldingRelay.h"
#include "Krb5Conf.h"
#include "SetupFailure.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::test {
namespace {

/// One client connection and the relay's own connection to the KDC for it.
struct Link
{
    // A client of -1 marks the link for removal at the end of the round. A kdc of -1 only means
    // that the KDC's side is closed; the link lives on while the client stays.
    int client = -1;
    int kdc = -1;
    std::string held;
};

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a vanished peer into an
// error return; otherwise SIGPIPE would end the test process.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// The caller owns the returned descriptor; -1 means that no connection was made and nothing is
// left open.
int connectToKdc(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The port is reserved first because the configuration names it, and the thread starts last
// because serve() uses everything set up before.
HoldingRelay::HoldingRelay(const QString& realm, int kdcPort) : m_realm(realm), m_kdcPort(kdcPort)
{
    QString error;
    if (!m_directory.isValid())
        failSetup(QStringLiteral("cannot create a directory for the relay: %1").arg(m_directory.errorString()));
    m_port = LoopbackPort::reserve(LoopbackPort::Protocols::Tcp, &error);
    if (!m_port.isValid())
        failSetup(error);
    if (::listen(m_port.tcpSocket(), 16) != 0)
        failSetup(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_port.port()));
    QByteArray config = clientKrb5Conf(m_realm, m_port.port());
    // With a limit of 1, any request longer than one byte goes over TCP first. The insertion
    // relies on the generated text having this exact section line; without it nothing is replaced.
    config.replace("[libdefaults]\n", "[libdefaults]\n    udp_preference_limit = 1\n");
    error = writeFile(krb5Config(), config);
    if (!error.isEmpty())
        failSetup(error);
    // The thread sleeps in poll without a timeout, so flags alone would go unnoticed; a write to
    // this descriptor makes poll return.
    m_wakeUp = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeUp < 0)
        failSetup(QStringLiteral("eventfd failed"));
    m_thread = std::thread([this] { serve(); });
}

HoldingRelay::~HoldingRelay()
{
    {
        // The flag is set before the wake-up, so that the thread finds it when poll returns.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    const uint64_t one = 1;
    if (::write(m_wakeUp, &one, sizeof one) != sizeof one)
        std::terminate(); // the thread would never end
    // The descriptor must outlive the thread, which polls it until it ends.
    m_thread.join();
    ::close(m_wakeUp);
}

QString HoldingRelay::krb5Config() const
{
    return m_directory.filePath(QStringLiteral("krb5.conf"));
}

bool HoldingRelay::waitForHeldReply(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition also covers a reply that came before the call. m_holding is never reset, so
    // once a reply has been held, later calls return true at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_holding; });
}

void HoldingRelay::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Never taken back: a reply arriving later is received and sent on within the same round.
        m_released = true;
    }
    const uint64_t one = 1;
    if (::write(m_wakeUp, &one, sizeof one) != sizeof one)
        std::terminate();
}

// The links belong to this thread alone and need no lock; the mutex guards only the flags shared
// with the test's thread.
void HoldingRelay::serve()
{
    std::vector<Link> links;
    for (;;) {
        // 0: wake-up, 1: listener, then each link's client and KDC sockets.
        std::vector<pollfd> fds = {{m_wakeUp, POLLIN, 0}, {m_port.tcpSocket(), POLLIN, 0}};
        for (const Link& link : links) {
            fds.push_back({link.client, POLLIN, 0});
            // A closed KDC side keeps its slot, so link i stays at 2 + 2i and 3 + 2i. poll skips
            // negative descriptors and reports nothing for them.
            fds.push_back({link.kdc, short(link.kdc >= 0 ? POLLIN : 0), 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        bool released = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                break;
            // Copied so that the sends below, which may block, run without the mutex.
            released = m_released;
        }
        if (fds[0].revents) {
            uint64_t count = 0;
            (void)::read(m_wakeUp, &count, sizeof count);
        }
        if (fds[1].revents) {
            Link link;
            link.client = ::accept4(m_port.tcpSocket(), nullptr, nullptr, SOCK_CLOEXEC);
            if (link.client >= 0) {
                // Without a KDC connection the client is closed at once and sees a dropped
                // connection instead of waiting.
                link.kdc = connectToKdc(m_kdcPort);
                if (link.kdc >= 0)
                    links.push_back(link);
                else
                    ::close(link.client);
            }
        }
        char buffer[65536];
        // A link accepted in this round was not polled yet.
        for (size_t i = 0; i < links.size() && 3 + 2 * i < fds.size(); ++i) {
            // With one polled link fds has 4 entries: i = 0 passes with 3 < 4, while a link just
            // accepted, i = 1, stops at 5 and waits for the next round.
            Link& link = links[i];
            const pollfd& client = fds[2 + 2 * i];
            const pollfd& kdc = fds[3 + 2 * i];
            if (kdc.revents && link.kdc >= 0) {
                const ssize_t count = ::recv(link.kdc, buffer, sizeof buffer, 0);
                if (count > 0) {
                    link.held.append(buffer, size_t(count));
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_holding = true;
                    m_changed.notify_all();
                } else {
                    ::close(link.kdc);
                    // The client and the held bytes stay, so a reply can still be delivered after
                    // the KDC has hung up.
                    link.kdc = -1;
                }
            }
            if (client.revents) {
                const ssize_t count = ::recv(link.client, buffer, sizeof buffer, 0);
                // The client is dropped when it hangs up, when the KDC's side is gone or when
                // passing the request on fails. Any reply held for it goes with it.
                if (count <= 0 || link.kdc < 0 || !sendAll(link.kdc, buffer, size_t(count))) {
                    ::close(link.client);
                    link.client = -1;
                }
            }
        }
        for (Link& link : links) {
            if (released && link.client >= 0 && !link.held.empty()) {
                if (!sendAll(link.client, link.held.data(), link.held.size())) {
                    ::close(link.client);
                    link.client = -1;
                }
                link.held.clear();
            }
        }
        // Links are erased only here, since erasing in the loop above would shift them against
        // their slots in fds.
        for (auto link = links.begin(); link != links.end();) {
            if (link->client < 0) {
                if (link->kdc >= 0)
                    ::close(link->kdc);
                link = links.erase(link);
            } else {
                ++link;
            }
        }
    }
    for (const Link& link : links) {
        ::close(link.client);
        if (link.kdc >= 0)
            ::close(link.kdc);
    }
}

} // namespace tavro::test
