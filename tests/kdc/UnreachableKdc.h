// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "LoopbackPort.h"

#include <QString>
#include <QTemporaryDir>

namespace tavro::test {

/**
 * A realm whose KDC port is closed: requests to it are refused at once (TCP reset, ICMP port
 * unreachable for UDP). The port stays reserved for the object's lifetime, so no other server
 * can start answering on it meanwhile.
 */
class UnreachableKdc
{
public:
    UnreachableKdc();
    UnreachableKdc(const UnreachableKdc&) = delete;
    UnreachableKdc& operator=(const UnreachableKdc&) = delete;

    /// A krb5.conf naming this KDC as the only one of realm() (and the default realm).
    QString krb5Config() const;
    QString realm() const;
    int port() const { return m_port.port(); }

private:
    QTemporaryDir m_directory;
    LoopbackPort m_port;
};

} // namespace tavro::test
