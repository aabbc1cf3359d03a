// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/StopSignal.h"

#include <QString>

#include <memory>
#include <optional>

namespace tavro {

/// How many IPv4 addresses the machine's interfaces have that are not 0.0.0.0; 0 when they cannot be read.
int CountIpAddresses();

/**
 * Waits for changes of the machine's IPv4 addresses: a routing socket of the
 * kernel subscribed to the addresses that come and go. It is subscribed from
 * its construction on, so a change after that is never missed, even one that
 * comes before the first wait. The stop ends a wait at once.
 */
class AddressWatcher
{
public:
    enum class Wait {
        Changed, ///< one or more addresses changed (or so many that the kernel could not tell them all)
        Stopped, ///< the stop was set
        Failed,  ///< the socket failed; errorText() says how. Waiting again fails again.
    };

    explicit AddressWatcher(std::shared_ptr<const StopSignal> stop);
    ~AddressWatcher();
    AddressWatcher(const AddressWatcher&) = delete;
    AddressWatcher& operator=(const AddressWatcher&) = delete;

    /// Blocks until a change, the stop or a failure. Every change that was waiting is taken in one go.
    Wait waitForChange();

    /// Why the subscription or the last wait failed; empty while it works.
    QString errorText() const { return m_error; }

private:
    Wait fail(const QString& what, int error);
    /// Reads all the socket holds: Changed when a change was there, Failed on an error, nothing when it was empty.
    std::optional<Wait> drain();

    std::shared_ptr<const StopSignal> m_stop;
    int m_socket = -1;
    QString m_error;
};

} // namespace tavro
