// SPDX-License-Identifier: GPL-2.0-or-later
#include "TestKdc.h"
#include "ProcessRunner.h"
#include "RandomPassword.h"
#include "SetupFailure.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QThread>

#include <atomic>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace tavro::test {
namespace {

// Reads the details of a running test realm and drives the Kerberos command-line tools against it.
// fromDirectory() parses the env file in the realm's directory, and shared() does so once per
// process for the directory named in TAVRO_TEST_KDC_DIR. The other members build a command with
// realmTool(), which points it at this realm's configuration, and pass it to runProcess().
// Passwords go in through standard input, not the command line, and the buffers that carried them
// are wiped after use.
const QString kKinit = QStringLiteral("/usr/bin/kinit");
const QString kKlist = QStringLiteral("/usr/bin/klist");
const QString kKadminLocal = QStringLiteral("/usr/sbin/kadmin.local");

/// A kadmin query argument: the query line is split at blanks, and double quotes hold a value together.
QString quoted(const QString& argument)
{
    return argument.contains(QLatin1Char(' ')) ? QLatin1Char('"') + argument + QLatin1Char('"') : argument;
}

/// A Kerberos program working on this realm only, whatever the test's environment says.
ProcessSpec realmTool(const TestKdc& kdc, const QString& program, const QStringList& arguments)
{
    ProcessSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.environment.insert(QStringLiteral("KRB5_CONFIG"), kdc.krb5Config);
    spec.environment.insert(QStringLiteral("KRB5_KDC_PROFILE"), kdc.kdcProfile);
    return spec;
}

} // namespace

// The error pointer must be non-null and its string empty on entry, because success leaves it
// untouched and callers test it for emptiness. On failure the returned object may be filled in
// part.
TestKdc TestKdc::fromDirectory(const QString& directory, QString* error)
{
    TestKdc kdc;
    kdc.directory = directory;
    QFile file(directory + QStringLiteral("/env"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1 (%2): is the test KDC running? Run KDC tests through ctest, "
                                "whose fixture test_kdc_start starts it")
                     .arg(file.fileName(), file.errorString());
        return kdc;
    }
    QMap<QString, QString> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Splits at the first equals sign, so A=b=c gives the value b=c. Lines without one, or
        // with nothing before it, are ignored.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    // Gives 0 for a missing key or text that is no number, which the check on the ports below
    // rejects.
    const auto number = [&](const char* key) { return values.value(QLatin1String(key)).toInt(); };
    kdc.realm = values.value(QStringLiteral("REALM"));
    kdc.krb5Config = values.value(QStringLiteral("KRB5_CONFIG"));
    kdc.kdcProfile = values.value(QStringLiteral("KRB5_KDC_PROFILE"));
    kdc.kdcPort = number("KDC_PORT");
    kdc.kadminPort = number("KADMIN_PORT");
    kdc.kpasswdPort = number("KPASSWD_PORT");
    kdc.userPrincipal = values.value(QStringLiteral("USER_PRINCIPAL"));
    kdc.userPassword = values.value(QStringLiteral("USER_PASSWORD"));
    if (kdc.realm.isEmpty() || kdc.krb5Config.isEmpty() || kdc.kdcProfile.isEmpty() || kdc.kdcPort <= 0 ||
        kdc.kadminPort <= 0 || kdc.kpasswdPort <= 0 || kdc.userPrincipal.isEmpty() || kdc.userPassword.isEmpty())
        *error = QStringLiteral("%1 lacks some of its values").arg(file.fileName());
    return kdc;
}

const TestKdc& TestKdc::shared()
{
    // Runs once, even with several threads calling, and keeps a failure as well as a success:
    // later calls fail with the same text without reading the file again.
    static const auto loaded = []() -> std::pair<std::optional<TestKdc>, QString> {
        const QString directory = qEnvironmentVariable("TAVRO_TEST_KDC_DIR");
        if (directory.isEmpty())
            return {std::nullopt, QStringLiteral("TAVRO_TEST_KDC_DIR is not set: run KDC tests through ctest, "
                                                 "whose fixture test_kdc_start starts the test KDC")};
        QString error;
        TestKdc kdc = fromDirectory(directory, &error);
        if (!error.isEmpty())
            return {std::nullopt, error};
        return {std::move(kdc), QString()};
    }();
    if (!loaded.first)
        failSetup(loaded.second);
    return *loaded.first;
}

QString TestKdc::addPrincipal(const QString& name, const QStringList& kadminOptions) const
{
    // A name without a realm gets this one, in full, because the success message compared below
    // contains the complete principal.
    const QString principal = name.contains(QLatin1Char('@')) ? name : name + QLatin1Char('@') + realm;
    // Clears away a principal of that name from an earlier run. The result is ignored, since
    // usually there is none to delete.
    kadminLocal(QStringLiteral("delprinc -force %1").arg(principal));

    // Later options win in kadmin, so the caller's come after the defaults.
    QStringList query = {QStringLiteral("addprinc"), QStringLiteral("-maxrenewlife"), quoted(QStringLiteral("7 days"))};
    for (const QString& option : kadminOptions)
        query.append(quoted(option));
    query.append(principal);

    QString password = randomPassword();
    // kadmin asks for the password and then for its confirmation, hence two lines.
    QString typed = password + QLatin1Char('\n') + password + QLatin1Char('\n');
    ProcessSpec spec = realmTool(*this, kKadminLocal, {QStringLiteral("-q"), query.join(QLatin1Char(' '))});
    spec.input = typed.toUtf8();
    spec.mergeErrorOutput = true;
    wipe(typed);
    ProcessResult result = runProcess(spec);
    // Comes before the check of the result, so the password bytes are gone from the input on
    // failure too.
    wipe(spec.input);
    const QString output = QString::fromLocal8Bit(result.output);
    // The exit code alone does not prove that the query worked, so the confirmation line is
    // required as well.
    if (!result.succeeded() || !output.contains(QStringLiteral("Principal \"%1\" created.").arg(principal)))
        failSetup(
            QStringLiteral("kadmin.local could not add %1: %2%3").arg(principal, result.failure, output.trimmed()));
    return password;
}

// The process ID keeps apart test programs that share a KDC, and the atomic counter keeps apart
// calls within one: the stem user in process 4321 gives user-4321-1, then user-4321-2.
QString TestKdc::uniquePrincipalName(const QString& stem)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1-%2-%3").arg(stem).arg(::getpid()).arg(++counter);
}

// Puts the tickets into the given cache and leaves the default one alone. A failure gives a
// warning and false, not a failed test, so the caller has to check the result.
bool TestKdc::kinit(const QString& principal, const QString& password, const QString& cache,
                    const QStringList& options) const
{
    QString typed = password + QLatin1Char('\n');
    // The principal comes last, after the caller's options and the cache.
    ProcessSpec spec = realmTool(*this, kKinit, options + QStringList{QStringLiteral("-c"), cache, principal});
    spec.input = typed.toUtf8();
    wipe(typed);
    ProcessResult result = runProcess(spec);
    wipe(spec.input);
    if (!result.succeeded())
        qWarning("kinit %s failed: %s%s", qPrintable(principal), qPrintable(result.failure),
                 result.errorOutput.trimmed().constData());
    return result.succeeded();
}

// Returns an empty string when klist fails, for example on a cache that does not exist.
QString TestKdc::klist(const QString& cache, const QStringList& options) const
{
    const ProcessResult result = runProcess(realmTool(*this, kKlist, options + QStringList{cache}));
    return result.succeeded() ? QString::fromLocal8Bit(result.output) : QString();
}

// Does not judge the outcome: the text holds both output streams and any reason the tool could not
// start, and the caller must search it. Values with blanks must already be quoted in the query.
QString TestKdc::kadminLocal(const QString& query) const
{
    ProcessSpec spec = realmTool(*this, kKadminLocal, {QStringLiteral("-q"), query});
    spec.mergeErrorOutput = true;
    const ProcessResult result = runProcess(spec);
    return QString::fromLocal8Bit(result.output) + result.failure;
}

// Compares whole seconds and returns once the clock is past the given one: for 100 it waits until
// time() reads 101. It checks every 20 ms, so it overshoots only a little.
void waitUntilTheKdcClockPasses(std::time_t second)
{
    while (std::time(nullptr) <= second)
        QThread::msleep(20);
}

} // namespace tavro::test
