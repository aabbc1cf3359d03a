// SPDX-License-Identifier: GPL-2.0-or-later
#include "PrivateKdc.h"

#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro::test {

namespace {

// Starts and stops a private realm by running the tavro-test-kdc program found under
// TAVRO_BUILD_DIR, which must be set. The constructor runs its start command on a subdirectory of
// the temporary directory and then loads the realm's details from there; stop() runs the stop
// command on the same path. m_running links the two, so the stop command runs at most once.
QString tool()
{
    return qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/bin/tavro-test-kdc");
}

// Records the failure with GoogleTest and then throws, which is what gets a constructor out
// without a finished object.
[[noreturn]] void fail(const QString& error)
{
    ADD_FAILURE() << error.toStdString();
    throw std::runtime_error(error.toStdString());
}

} // namespace

PrivateKdc::PrivateKdc(const QString& realm)
{
    if (!m_directory.isValid())
        fail(QStringLiteral("cannot create a directory for a private realm: %1").arg(m_directory.errorString()));
    const QString directory = m_directory.filePath(QStringLiteral("realm"));
    ProcessSpec spec;
    spec.program = tool();
    spec.arguments = {QStringLiteral("start"), directory, QStringLiteral("--realm"), realm};
    spec.mergeErrorOutput = true;
    const ProcessResult result = runProcess(spec);
    if (!result.succeeded())
        fail(QStringLiteral("tavro-test-kdc start failed (%1): %2")
                 .arg(result.failure, QString::fromLocal8Bit(result.output + result.errorOutput)));
    // Set before the details are read, because stop() does nothing while it is false.
    m_running = true;
    QString error;
    m_kdc = TestKdc::fromDirectory(directory, &error);
    if (!error.isEmpty()) {
        // The destructor does not run for an object whose constructor throws, so the realm has to
        // be stopped by hand here.
        stop();
        fail(error);
    }
}

PrivateKdc::~PrivateKdc()
{
    // Runs before the members are destroyed, so the temporary directory still exists for the stop
    // command.
    stop();
}

void PrivateKdc::stop()
{
    if (!m_running)
        return;
    // Cleared before the command runs, so the destructor does not repeat a stop that failed. Such
    // a failure is recorded but not thrown, as the destructor calls this too.
    m_running = false;
    ProcessSpec spec;
    spec.program = tool();
    spec.arguments = {QStringLiteral("stop"), m_directory.filePath(QStringLiteral("realm"))};
    spec.mergeErrorOutput = true;
    const ProcessResult result = runProcess(spec);
    if (!result.succeeded())
        ADD_FAILURE() << "tavro-test-kdc stop failed: " << (result.output + result.errorOutput).toStdString();
}

} // namespace tavro::test
