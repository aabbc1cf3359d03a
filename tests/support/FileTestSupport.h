// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the tests of the file writers share: reading and writing a file's bytes, and running a piece of a test
// in a child process with a user or a limit of its own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tavro::test {

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeBytes(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

/// Runs `body` in a child process (for a user, a limit or a mount of its own) and returns what it returned.
inline std::string inChild(const std::function<std::string()>& body)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(pipeEnds[0]);
        const std::string result = body();
        std::size_t written = 0;
        while (written < result.size()) {
            const ssize_t count = ::write(pipeEnds[1], result.data() + written, result.size() - written);
            if (count <= 0)
                break;
            written += static_cast<std::size_t>(count);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "the child process died";
}

/// Runs `body` as a user without special rights: as nobody when the tests run as root, else as ourselves.
inline std::string asPlainUser(const std::function<std::string()>& body)
{
    constexpr uid_t nobody = 65534;
    return inChild([&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            return std::string("cannot become nobody");
        return body();
    });
}

/// Runs `body` where no file may grow beyond `bytes`: a full disk, as far as a writer can tell.
inline std::string withFileSizeLimit(qsizetype bytes, const std::function<std::string()>& body)
{
    return inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("setrlimit failed");
        return body();
    });
}

} // namespace tavro::test
