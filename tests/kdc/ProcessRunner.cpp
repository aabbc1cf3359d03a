// SPDX-License-Identifier: GPL-2.0-or-later
#include "ProcessRunner.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs programs through posix_spawn, either to their end with the output collected or as a daemon
// left running. Both ways build the same three things from a ProcessSpec: file actions that wire
// up descriptors 0 to 2 and close the rest, attributes that reset the signals, and the argument
// and environment vectors. These helpers own what they hold and must live until posix_spawn
// returns. The wipe() functions are separate and serve callers that pass passwords as input.
extern char** environ;

namespace tavro::test {
namespace {

/// The argument and environment vectors of a spawn, with storage that outlives the call.
class SpawnVectors
{
public:
    // The strings are all stored before any pointer to them is taken, so no later change to the
    // lists can leave a stale pointer in argv or envp.
    explicit SpawnVectors(const ProcessSpec& spec)
    {
        m_arguments.push_back(spec.program.toLocal8Bit());
        for (const QString& argument : spec.arguments)
            m_arguments.push_back(argument.toLocal8Bit());
        for (char** entry = environ; entry && *entry; ++entry) {
            const QByteArray variable(*entry);
            // Drops inherited variables that the spec mentions. With LANG set to C and HOME null,
            // both are skipped here and the next loop adds back just LANG=C.
            if (!spec.environment.contains(QString::fromLocal8Bit(variable.left(variable.indexOf('=')))))
                m_variables.push_back(variable);
        }
        for (auto it = spec.environment.cbegin(); it != spec.environment.cend(); ++it) {
            if (!it.value().isNull())
                m_variables.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
        }
        for (QByteArray& argument : m_arguments)
            m_argv.push_back(argument.data());
        // posix_spawn finds the end of each vector by its null pointer.
        m_argv.push_back(nullptr);
        for (QByteArray& variable : m_variables)
            m_envp.push_back(variable.data());
        m_envp.push_back(nullptr);
    }

    const char* program() const { return m_argv.front(); }
    char** argv() { return m_argv.data(); }
    char** envp() { return m_envp.data(); }

private:
    std::vector<QByteArray> m_arguments;
    std::vector<QByteArray> m_variables;
    std::vector<char*> m_argv;
    std::vector<char*> m_envp;
};

/// Every signal at its default and none blocked: ignored signals survive exec, and a KDC that
/// inherited an ignored SIGTERM could not be stopped politely.
class DefaultSignals
{
public:
    // The flags are set in one call that replaces earlier ones, so a caller's extra flag is
    // combined with the two that make the mask and the default set take effect.
    explicit DefaultSignals(short extraFlags)
    {
        posix_spawnattr_init(&m_attr);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&m_attr, &none);
        posix_spawnattr_setsigdefault(&m_attr, &all);
        posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags);
    }
    ~DefaultSignals() { posix_spawnattr_destroy(&m_attr); }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;
    const posix_spawnattr_t* get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

// Owns the list of descriptor changes the child makes before exec. They run in the order added,
// which both callers depend on.
class FileActions
{
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Stores -1 so that the same variable can be closed again without harm, even if its number has
// been reused since.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Takes the error as a number because posix_spawn returns it instead of setting errno.
QString spawnError(const QString& program, int error)
{
    return QStringLiteral("cannot run %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(error)));
}

pid_t waitForExit(pid_t pid, int* status)
{
    pid_t result;
    do {
        result = ::waitpid(pid, status, 0);
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

ProcessResult runProcess(const ProcessSpec& spec)
{
    ProcessResult result;
    // With -1 everywhere, the cleanup below can handle all six whichever call failed.
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        ::pipe2(errors, O_CLOEXEC) != 0) {
        result.failure = spawnError(spec.program, errno);
        for (int* fds : {input, output, errors}) {
            closeFd(fds[0]);
            closeFd(fds[1]);
        }
        return result;
    }

    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output[1], STDOUT_FILENO);
    // When merged, both streams share one pipe and keep their order. The errors pipe then has no
    // writer in the child, so it reports end of file and errorOutput stays empty.
    posix_spawn_file_actions_adddup2(actions.get(), spec.mergeErrorOutput ? output[1] : errors[1], STDERR_FILENO);
    // Must come after the dup2 actions, whose source descriptors it closes.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    DefaultSignals attributes(0);
    SpawnVectors vectors(spec);

    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, vectors.program(), actions.get(), attributes.get(), vectors.argv(), vectors.envp());
    // The parent's copies of the child's ends have to go: while one write end stays open here, the
    // read loop would never see end of file.
    closeFd(input[1]);
    closeFd(output[1]);
    closeFd(errors[1]);
    if (error != 0) {
        result.failure = spawnError(spec.program, error);
        closeFd(input[0]);
        closeFd(output[0]);
        closeFd(errors[0]);
        return result;
    }
    result.started = true;

    // MSG_NOSIGNAL: a program that exits without reading gives EPIPE here, not a SIGPIPE that ends the test.
    qsizetype written = 0;
    while (written < spec.input.size()) {
        const ssize_t count =
            ::send(input[0], spec.input.constData() + written, size_t(spec.input.size() - written), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        // A program that stops reading its input is not an error in itself; its exit code decides.
        if (count <= 0)
            break;
        written += count;
    }
    // Gives the program end of file on its standard input; one that reads to the end would wait
    // forever without it.
    closeFd(input[0]);

    QDeadlineTimer deadline(spec.timeoutMs);
    pollfd fds[2] = {{output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    output[0] = errors[0] = -1; // owned by fds from here on
    QByteArray* sinks[2] = {&result.output, &result.errorOutput};
    // Ends when both streams are closed, not when the program exits, so a descendant that holds
    // one open keeps the loop going until the deadline.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // A negative timeoutMs makes a deadline that never expires, whose remaining time is -1,
        // and poll then waits without limit.
        const int ready = ::poll(fds, 2, remaining < 0 ? -1 : int(remaining));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // poll skips entries with a negative descriptor, so a closed stream needs no removal.
            // A hang-up without data also sets revents, and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, count);
            } else if (count == 0 || errno != EINTR) {
                closeFd(fds[i].fd);
            }
        }
    }
    for (pollfd& fd : fds)
        closeFd(fd.fd);

    // Reaps the child on each path that started one, also after SIGKILL, so no zombie is left.
    int status = 0;
    // A death by signal or a timeout leaves exitCode at -1, so it cannot be mistaken for success.
    if (waitForExit(pid, &status) == pid && WIFEXITED(status) && !result.timedOut)
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// Uses the program, arguments and environment of the spec; its input, timeout and merge setting
// are not read. The child is not waited for, so a PID says that it was launched, not that it is
// ready.
pid_t spawnDaemon(const ProcessSpec& spec, const QString& logPath, QString* error)
{
    const QByteArray log = logPath.toLocal8Bit();
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Follows the opening of the log, so that standard error shares its file description and
    // append position.
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    // Nothing of ours may stay open in the daemon: CTest waits for its output pipes to close.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    DefaultSignals attributes(POSIX_SPAWN_SETSID);
    SpawnVectors vectors(spec);

    pid_t pid = -1;
    const int result =
        ::posix_spawn(&pid, vectors.program(), actions.get(), attributes.get(), vectors.argv(), vectors.envp());
    if (result != 0) {
        if (error)
            *error = spawnError(spec.program, result);
        return -1;
    }
    return pid;
}

void wipe(QByteArray& secret)
{
    // explicit_bzero is used because a compiler may drop a plain memset on memory that is about to
    // be released.
    if (!secret.isEmpty())
        ::explicit_bzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

void wipe(QString& secret)
{
    // The size counts UTF-16 units, so 20 characters take 40 bytes.
    if (!secret.isEmpty())
        ::explicit_bzero(secret.data(), size_t(secret.size()) * sizeof(QChar));
    secret.clear();
}

} // namespace tavro::test
