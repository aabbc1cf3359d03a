// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "LoopbackPort.h"

#include <QString>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavro::test {

/**
 * A slow KDC made to order: a TCP relay on a loopback port that passes every
 * request on to a real KDC at once and holds the KDC's replies until the test
 * releases them. The Kerberos library meanwhile waits as for a KDC far away
 * (about 25 s over TCP before it gives up). Served from a thread of its own
 * until destruction.
 */
class HoldingRelay
{
public:
    /// Relays to the KDC of `realm` on 127.0.0.1:`kdcPort`.
    HoldingRelay(const QString& realm, int kdcPort);
    ~HoldingRelay();
    HoldingRelay(const HoldingRelay&) = delete;
    HoldingRelay& operator=(const HoldingRelay&) = delete;

    /**
     * A krb5.conf naming the relay as the realm's only KDC, over TCP only:
     * over UDP the library would send its request again while the reply is
     * held.
     */
    QString krb5Config() const;
    int port() const { return m_port.port(); }

    /// Waits until the relay holds a reply of the KDC; false when none came within `timeoutMs`.
    bool waitForHeldReply(int timeoutMs = 60000);
    /// Sends the held replies on, and every later one at once.
    void release();

private:
    void serve();

    QTemporaryDir m_directory;
    QString m_realm;
    int m_kdcPort;
    LoopbackPort m_port;
    int m_wakeUp = -1;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tavro::test
