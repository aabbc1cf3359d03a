// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/tray/PrivateSessionBus.h"

#include <QAtomicInt>

namespace tavro::test {

namespace {

/// Reads the first line a starting process writes, for as long as it runs.
QString firstLine(QProcess& process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(-1))
            return QString();
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

QString buildFile(const QString& name)
{
    return qEnvironmentVariable("TAVRO_BUILD_DIR") + QLatin1Char('/') + name;
}

} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    static QAtomicInt serial;
    m_connectionName = QStringLiteral("tavro-test-bus-%1").arg(serial.fetchAndAddRelaxed(1));
    if (!m_directory.isValid()) {
        m_error = QStringLiteral("no temporary directory: %1").arg(m_directory.errorString());
        return;
    }
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--address=unix:path=") + m_directory.filePath(QStringLiteral("bus")),
                    QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(-1)) {
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(m_daemon.errorString());
        return;
    }
    m_address = firstLine(m_daemon);
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address (exit code %1)").arg(m_daemon.exitCode());
}

PrivateSessionBus::~PrivateSessionBus()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(-1);
    }
}

QDBusConnection PrivateSessionBus::connection() const
{
    return QDBusConnection::connectToBus(m_address, m_connectionName);
}

StatusNotifierWatcherProcess::StatusNotifierWatcherProcess(const QString& busAddress)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(buildFile(QStringLiteral("bin/tavro-test-sni-watcher")), {});
    if (!m_process.waitForStarted(-1)) {
        m_error = QStringLiteral("the watcher did not start: %1").arg(m_process.errorString());
        return;
    }
    const QString line = firstLine(m_process);
    m_ready = line == QLatin1String("ready");
    if (!m_ready)
        m_error = QStringLiteral("the watcher ended without owning its name (exit code %1)").arg(m_process.exitCode());
}

StatusNotifierWatcherProcess::~StatusNotifierWatcherProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(-1);
    }
}

} // namespace tavro::test
