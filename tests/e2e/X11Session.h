// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A private X display for end-to-end tests: Xvfb on a display it picks itself, optionally with a window
// manager and a tray, and xdotool to drive it. Everything started here is ended by its PID.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace tavro::test {

/**
 * An Xvfb server on a display of its own, stopped by its PID.
 *
 * Tests run at once, each with its server. Xvfb's own choice of a free display (-displayfd alone) races with a
 * server that is just ending: the newcomer may take the number while the old one still holds the display's
 * abstract socket, and a client then reaches the dying server and loses its display. So each test takes a
 * display number under a lock file of its own, kept until its server has ended, and only where no other server
 * has its lock file.
 */
class Xvfb
{
public:
    /// `screen` is the size and depth of the screen, as Xvfb's -screen takes it.
    explicit Xvfb(std::string screen = "1024x768x24") : m_screen(std::move(screen))
    {
        const int first = 200 + int(::getpid() % 600);
        for (int i = 0; i < 800 && m_display.isEmpty(); ++i) {
            const int number = 200 + (first - 200 + i) % 800;
            if (takeNumber(number))
                start(number);
        }
    }
    ~Xvfb()
    {
        stop();
        if (m_lockFd >= 0)
            ::close(m_lockFd);
    }
    QString display() const { return m_display; }

private:
    bool takeNumber(int number)
    {
        const std::string lock = "/tmp/tavro-xvfb-" + std::to_string(number) + ".lock";
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string serverLock = "/tmp/.X" + std::to_string(number) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::access(serverLock.c_str(), F_OK) == 0 ||
            ::access(socket.c_str(), F_OK) == 0) {
            ::close(fd);
            return false;
        }
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = fd;
        return true;
    }

    void start(int number)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        // Keep both ends away from fd 3, where Xvfb is to find the write end: a dup2 onto itself would leave
        // the close-on-exec flag set.
        int fds[2];
        for (int i = 0; i < 2; ++i) {
            fds[i] = ::fcntl(pipeFds[i], F_DUPFD_CLOEXEC, 10);
            ::close(pipeFds[i]);
        }
        const std::string display = ":" + std::to_string(number);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* argv[] = {"Xvfb", display.c_str(),  "-displayfd", "3",   "-screen",
                              "0",    m_screen.c_str(), "-nolisten",  "tcp", nullptr};
        if (::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Xvfb writes the number when it serves the display, then the line end in a second write, and dies when
        // that one finds the pipe closed: read up to the line end. A display it cannot have ends it, and the pipe
        // with it. Children of this test that end meanwhile may interrupt the reads.
        std::string written;
        char c = 0;
        ssize_t count = 0;
        while (m_pid > 0 && ((count = ::read(fds[0], &c, 1)) > 0 || (count < 0 && errno == EINTR))) {
            if (count < 0)
                continue;
            if (c == '\n')
                break;
            written += c;
        }
        ::close(fds[0]);
        if (written == std::to_string(number) && c == '\n')
            m_display = QString::fromStdString(display);
        else
            stop();
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    std::string m_screen;
    pid_t m_pid = -1;
    int m_lockFd = -1;
    QString m_display;
};

inline QString xdotool(const QString& display, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(-1);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

/// A helper program on the display (window manager, tray), ended by its PID when the test is over.
class DisplayClient
{
public:
    DisplayClient(const QString& display, const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~DisplayClient()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

/**
 * Whether a window manager has taken over the display: it names its check window on the root window. A test
 * starts its program after that, so that the program's windows are managed from the start.
 */
inline bool windowManagerReady(const QString& display)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    process.waitForFinished(-1);
    return process.readAllStandardOutput().contains("window id #");
}

/// Waits for `done` for as long as `process` runs (the test's own time limit ends a hang). Returns `done()`.
/// The process's end is looked for with waitForFinished, which needs no event loop.
inline bool waitWhileRunning(QProcess& process, const std::function<bool()>& done)
{
    while (!done()) {
        if (process.state() != QProcess::Running || process.waitForFinished(50))
            return done();
    }
    return true;
}

/// The first visible top-level window whose title matches the pattern, or "".
inline QString visibleWindow(const QString& display, const QString& titlePattern)
{
    return xdotool(display,
                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern})
        .section(QLatin1Char('\n'), 0, 0);
}

/// A file in the build directory: the program, or where a test leaves its screenshots.
inline QString buildFile(const QString& name)
{
    return qEnvironmentVariable("TAVRO_BUILD_DIR") + QLatin1Char('/') + name;
}

/**
 * The environment of the real program on `display`, with a home of its own: HOME and XDG_CONFIG_HOME in `home`,
 * a private runtime folder (mode 0700) made there, and no Wayland or offscreen platform to take the display's
 * place. Empty when the runtime folder cannot be made.
 */
inline QProcessEnvironment programOnDisplay(const QString& display, const QString& home)
{
    const QString runtime = home + QStringLiteral("/runtime");
    if (!QDir().mkpath(runtime) || ::chmod(QFile::encodeName(runtime).constData(), 0700) != 0)
        return {};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

/// Saves what the screen shows.
inline void screenshot(const QString& display, const QString& file)
{
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-display"), display, QStringLiteral("-window"), QStringLiteral("root"), file});
}

} // namespace tavro::test
