// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/tray/PrivateSessionBus.h"

#include <QAtomicInt>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavro::test {

namespace {

/// Reads the first line a starting process writes, for as long as it runs.
QString firstLine(QProcess& process)
{
    // Testing for a complete line before waiting matters, because the line may already sit in the
    // buffer and no further data would come. The wait has no timeout; it fails once the process
    // has ended, and the null string returned then can't equal the "ready" the watcher's
    // constructor looks for.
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
    // Qt keeps connections by name for the whole process, so two buses sharing a name would share
    // one connection. The counter returns its old value, giving tavro-test-bus-0, then
    // tavro-test-bus-1.
    static QAtomicInt serial;
    m_connectionName = QStringLiteral("tavro-test-bus-%1").arg(serial.fetchAndAddRelaxed(1));
    if (!m_directory.isValid()) {
        m_error = QStringLiteral("no temporary directory: %1").arg(m_directory.errorString());
        return;
    }
    // posix_spawn, not QProcess: QProcess starts its child with vfork semantics, and the child's calls, made on
    // the parent's memory, leave ThreadSanitizer's view of the parent's thread without its synchronisation.
    int output[2];
    // Close-on-exec keeps both pipe ends out of the daemon; the copy that dup2 puts on its
    // standard output lacks the flag and survives.
    if (pipe2(output, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Held in a named variable because the argument array keeps a bare pointer into it until the
    // spawn.
    const QByteArray address = "--address=unix:path=" + QFile::encodeName(m_directory.filePath(QStringLiteral("bus")));
    const char* const arguments[] = {"dbus-daemon",       "--session",       "--nofork", "--nopidfile",
                                     address.constData(), "--print-address", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The error number is the return value here, not errno, which is why the message below is made
    // from it.
    const int spawned =
        posix_spawnp(&m_daemon, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(arguments), environ);
    // The parent's write end must be closed before reading: while it is open, a daemon that died
    // would never produce end of file and the loop would hang.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        // The destructor signals only a positive PID, so a failed spawn must leave none behind.
        m_daemon = -1;
        ::close(output[0]);
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return;
    }
    // The daemon prints its address once it listens; end of file first means it ended.
    QByteArray line;
    char c = 0;
    ssize_t got = 0;
    // An interrupted read is retried and leaves c unchanged, hence the got == 1 tests before c is
    // used.
    while ((got = ::read(output[0], &c, 1)) == 1 || (got < 0 && errno == EINTR)) {
        if (got == 1 && c == '\n')
            break;
        if (got == 1)
            line.append(c);
    }
    ::close(output[0]);
    m_address = QString::fromLocal8Bit(line).trimmed();
    if (m_address.isEmpty())
        m_error = QStringLiteral("dbus-daemon printed no address");
}

PrivateSessionBus::~PrivateSessionBus()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon > 0) {
        ::kill(m_daemon, SIGTERM);
        // Reaping the daemon here also means it has gone before m_directory, destroyed after this
        // body, removes the socket's folder.
        while (::waitpid(m_daemon, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

QDBusConnection PrivateSessionBus::connection() const
{
    // The first call connects; later ones get the same connection back by its name.
    return QDBusConnection::connectToBus(m_address, m_connectionName);
}

StatusNotifierWatcherProcess::StatusNotifierWatcherProcess(const QString& busAddress)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    m_process.setProcessEnvironment(env);
    // Only standard error is passed through; standard output stays readable for firstLine().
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
