// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "TestKdc.h"

#include <QString>
#include <QTemporaryDir>

namespace tavro::test {

/**
 * A realm of the test's own, started by tavro-test-kdc in a temporary directory, for tests that
 * must stop the KDC, own a fixed principal name or run in a network namespace of their own, where
 * the shared KDC cannot be reached. It stops when the object goes.
 */
class PrivateKdc
{
public:
    /// Starts the realm; fails the test (and throws) when it cannot.
    explicit PrivateKdc(const QString& realm);
    ~PrivateKdc();
    PrivateKdc(const PrivateKdc&) = delete;
    PrivateKdc& operator=(const PrivateKdc&) = delete;

    const TestKdc& kdc() const { return m_kdc; }
    /// Stops the KDC and its services; the directory, its krb5.conf and its database stay.
    void stop();
    bool running() const { return m_running; }

private:
    QTemporaryDir m_directory;
    TestKdc m_kdc;
    bool m_running = false;
};

} // namespace tavro::test
