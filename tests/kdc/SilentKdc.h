// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "LoopbackPort.h"

#include <QString>
#include <QTemporaryDir>

#include <thread>

namespace tavro::test {

/**
 * A realm whose KDC never answers: a UDP socket and a TCP listener on one loopback port that
 * take every request and connection and stay silent, served from a thread of their own until
 * destruction. The Kerberos library waits for it as for a KDC far away (about 27 s for an
 * initial-credentials request) before it gives up.
 */
class SilentKdc
{
public:
    SilentKdc();
    ~SilentKdc();
    SilentKdc(const SilentKdc&) = delete;
    SilentKdc& operator=(const SilentKdc&) = delete;

    /// A krb5.conf naming this KDC as the only one of realm() (and the default realm).
    QString krb5Config() const;
    QString realm() const;
    int port() const { return m_port.port(); }

private:
    void serve();

    QTemporaryDir m_directory;
    LoopbackPort m_port;
    int m_wakeUp = -1;
    std::thread m_thread;
};

} // namespace tavro::test
