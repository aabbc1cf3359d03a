// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "ScopedEnv.h"
#include "TestKdc.h"

#include <QString>
#include <QTemporaryDir>

namespace tavro::test {

/**
 * Points the Kerberos library of this process (and of the programs it starts) at a test realm:
 * KRB5_CONFIG at the realm's krb5.conf and KRB5CCNAME at a fresh FILE: cache in a temporary
 * directory, which does not exist until something stores tickets there. The previous environment
 * comes back on destruction. Contexts made before it still see the old one.
 */
class KerberosEnvironment
{
public:
    explicit KerberosEnvironment(const TestKdc& kdc = TestKdc::shared());
    ~KerberosEnvironment();
    KerberosEnvironment(const KerberosEnvironment&) = delete;
    KerberosEnvironment& operator=(const KerberosEnvironment&) = delete;

    /// "FILE:" and the cache path.
    QString cacheName() const;
    QString cachePath() const;
    /// The temporary directory, removed on destruction; a place for further caches and files of the test.
    QString directory() const;

private:
    QTemporaryDir m_directory;
    ScopedEnv m_config;
    ScopedEnv m_cache;
};

} // namespace tavro::test
