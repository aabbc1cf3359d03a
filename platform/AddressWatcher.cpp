// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/AddressWatcher.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro {

// Counts the machine's nonzero IPv4 addresses and, over a kernel routing socket, blocks until they
// change. The constructor subscribes the socket; waitForChange polls it together with the stop's
// descriptor, and drain empties it so that a burst of messages counts as one change. Message
// contents are not parsed, so a change is only a signal and the number has to be counted anew.
// Failures leave their text in m_error, and an m_socket of -1 marks a watcher that cannot wait.
int CountIpAddresses()
{
    ifaddrs* addresses = nullptr;
    if (::getifaddrs(&addresses) != 0)
        return 0;
    int count = 0;
    for (const ifaddrs* entry = addresses; entry; entry = entry->ifa_next) {
        // An interface entry may have no address at all, and the cast below is valid only for
        // AF_INET.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr != 0)
            ++count;
    }
    ::freeifaddrs(addresses);
    return count;
}

AddressWatcher::AddressWatcher(std::shared_ptr<const StopSignal> stop) : m_stop(std::move(stop))
{
    // The wait has no timeout, so without a descriptor to wake it a stop could not end it.
    // Returning here leaves m_socket at -1, and waitForChange then fails at once.
    if (!m_stop || m_stop->descriptor() < 0) {
        m_error = QCoreApplication::translate("AddressWatcher", "The watch over the addresses cannot be stopped: %1")
                      .arg(QString::fromLocal8Bit(m_stop ? m_stop->descriptorError() : "no stop"));
        return;
    }
    // Non-blocking lets drain read until the socket is empty; close-on-exec keeps the descriptor
    // out of programs started later.
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_socket < 0) {
        fail(QCoreApplication::translate("AddressWatcher", "No routing socket"), errno);
        return;
    }
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    // Only IPv4 address changes are subscribed, which matches what CountIpAddresses counts. The
    // port id stays 0, so the kernel assigns one.
    address.nl_groups = RTMGRP_IPV4_IFADDR;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, because close and the translation may change errno.
        const int error = errno;
        ::close(m_socket);
        m_socket = -1;
        fail(QCoreApplication::translate("AddressWatcher", "The routing socket does not take the address changes"),
             error);
    }
}

AddressWatcher::~AddressWatcher()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

AddressWatcher::Wait AddressWatcher::fail(const QString& what, int error)
{
    m_error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
    return Wait::Failed;
}

std::optional<AddressWatcher::Wait> AddressWatcher::drain()
{
    // The kernel's messages are at most a page long; a larger buffer takes several in one read.
    alignas(nlmsghdr) char buffer[16384];
    bool changed = false;
    for (;;) {
        sockaddr_nl sender = {};
        // recvfrom overwrites the length, so it is set anew for each read.
        socklen_t senderLength = sizeof sender;
        const ssize_t length = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (length >= 0) {
            // Only the kernel speaks for the addresses; another process's message is no change.
            if (length > 0 && sender.nl_pid == 0)
                changed = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        // The socket is empty. If it held only messages from other processes the result is
        // nothing, and waitForChange goes back to waiting.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return changed ? std::optional<Wait>(Wait::Changed) : std::nullopt;
        if (errno == ENOBUFS) {
            // More changes came than the socket could hold: some were lost, but that there were changes is sure.
            changed = true;
            continue;
        }
        // A real error outweighs changes read earlier in this call: the result is Failed, not
        // Changed.
        return fail(QCoreApplication::translate("AddressWatcher", "The routing socket failed"), errno);
    }
}

AddressWatcher::Wait AddressWatcher::waitForChange()
{
    if (m_socket < 0)
        return Wait::Failed;
    for (;;) {
        if (m_stop->stopped())
            return Wait::Stopped;
        pollfd descriptors[2] = {{m_stop->descriptor(), POLLIN, 0}, {m_socket, POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0) {
            // A signal only restarts the loop, which checks the stop again before polling.
            if (errno == EINTR)
                continue;
            return fail(QCoreApplication::translate("AddressWatcher", "The wait for address changes failed"), errno);
        }
        // The stop is looked at before the socket, so it wins when a change is waiting too. Any
        // event on its descriptor counts, errors included.
        if (descriptors[0].revents || m_stop->stopped())
            return Wait::Stopped;
        // An error on the socket (such as an overflow) is read, and told, by the read.
        if (descriptors[1].revents) {
            if (const std::optional<Wait> result = drain())
                return *result;
        }
    }
}

} // namespace tavro
