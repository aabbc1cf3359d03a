// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace tavro::test {

/**
 * A D-Bus session bus of the test's own: dbus-daemon listening on a socket in a temporary directory, ended
 * by its PID. Programs find it through DBUS_SESSION_BUS_ADDRESS = address().
 */
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    /// The address the daemon printed once it listened; empty when it did not start (see error()).
    QString address() const { return m_address; }
    QString error() const { return m_error; }
    /// The test's own connection to the bus.
    QDBusConnection connection() const;

private:
    QTemporaryDir m_directory;
    pid_t m_daemon = -1;
    QString m_address;
    QString m_connectionName;
    QString m_error;
};

/**
 * The tray of a desktop that shows icons over D-Bus: tavro-test-sni-watcher on the given bus, ended by its
 * PID. It is ready once it owns org.kde.StatusNotifierWatcher.
 */
class StatusNotifierWatcherProcess
{
public:
    explicit StatusNotifierWatcherProcess(const QString& busAddress);
    ~StatusNotifierWatcherProcess();
    StatusNotifierWatcherProcess(const StatusNotifierWatcherProcess&) = delete;
    StatusNotifierWatcherProcess& operator=(const StatusNotifierWatcherProcess&) = delete;

    bool ready() const { return m_ready; }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    bool m_ready = false;
    QString m_error;
};

} // namespace tavro::test
