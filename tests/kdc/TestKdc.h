// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <ctime>

namespace tavro::test {

/**
 * The MIT KDC that the CTest fixture starts once per run (tavro-test-kdc start), as described by
 * the env file in its directory. KDC tests share it, so each test works on principals of its own
 * (uniquePrincipalName) and leaves the shared user's password alone.
 */
class TestKdc
{
public:
    /// The fixture's KDC, read from $TAVRO_TEST_KDC_DIR/env. Fails the test (and throws) when it is not there.
    static const TestKdc& shared();
    /// Reads the env file of a directory made by tavro-test-kdc; `error` says what was wrong, if anything.
    static TestKdc fromDirectory(const QString& directory, QString* error);

    QString directory;
    QString realm;
    QString krb5Config; ///< the client krb5.conf
    QString kdcProfile; ///< the KDC's kdc.conf
    int kdcPort = 0;
    int kadminPort = 0;
    int kpasswdPort = 0;
    QString userPrincipal; ///< user@REALM, renewable for 7 days
    QString userPassword;

    /**
     * Adds `name` (in this realm unless it names one) with a fresh random password, renewable for
     * 7 days unless `kadminOptions` (addprinc options such as "+requires_preauth" or "-allow_tix")
     * say otherwise, and returns the password. An existing principal of that name is replaced.
     * Fails the test (and throws) when kadmin.local refuses.
     */
    QString addPrincipal(const QString& name, const QStringList& kadminOptions = {}) const;
    /// `stem` made unique to this process and call, for principals of a single test.
    static QString uniquePrincipalName(const QString& stem);

    /// Runs kinit with this realm's krb5.conf into `cache`, the password on its standard input. True on success.
    bool kinit(const QString& principal, const QString& password, const QString& cache,
               const QStringList& options = {}) const;
    /// What klist prints for `cache` (with extra options such as "-f"); empty when klist fails, e.g. without a cache.
    QString klist(const QString& cache, const QStringList& options = {}) const;
    /// Runs kadmin.local with a query; returns what it printed on both streams.
    QString kadminLocal(const QString& query) const;
};

/**
 * Waits until the clock, as the KDC and the file system count it, has passed `second`. They read it with time(),
 * whose second begins at the system's tick, a few milliseconds after the precise clock's: a ticket issued just
 * after the precise clock turned can still carry the old second.
 */
void waitUntilTheKdcClockPasses(std::time_t second);

} // namespace tavro::test

// One include gives the whole test-realm toolkit.
#include "HoldingRelay.h"
#include "KerberosEnvironment.h"
#include "PrivateKdc.h"
#include "ScopedEnv.h"
#include "SilentKdc.h"
#include "UnreachableKdc.h"
