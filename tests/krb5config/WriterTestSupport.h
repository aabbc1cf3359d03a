// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/LinkedProfileCalls.h"
#include "krb5config/ProfileView.h"
#include "krb5config/UnifiedDiff.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

/// What the profile library itself reads from a file.
inline std::optional<krb5config::ViewNode> libraryView(const QString& path, long* code = nullptr)
{
    const krb5config::ProfileCalls calls = krb5config::linkedProfileCalls();
    const QByteArray name = QFile::encodeName(path);
    const char* files[] = {name.constData(), nullptr};
    profile_t profile = nullptr;
    const long result = calls.init(files, &profile);
    if (code)
        *code = result;
    if (result)
        return std::nullopt;
    std::optional<krb5config::ViewNode> view = krb5config::ProfileView::read(calls, profile, nullptr);
    calls.abandon(profile);
    return view;
}

inline std::optional<krb5config::ViewNode> profileView(profile_t profile)
{
    return krb5config::ProfileView::read(krb5config::linkedProfileCalls(), profile, nullptr);
}

/// A null-terminated list of names for the profile calls.
class Names
{
public:
    Names(std::initializer_list<const char*> names) : m_names(names) { m_names.push_back(nullptr); }
    const char** get() { return m_names.data(); }

private:
    std::vector<const char*> m_names;
};

/// The unified diff, for failure messages.
inline std::string diffText(const QByteArray& before, const QByteArray& after)
{
    return krb5config::UnifiedDiff::text(before, after, QStringLiteral("before"), QStringLiteral("after"))
        .toStdString();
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
    for (;;) {
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        result.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child process died";
    return result;
}

} // namespace tavro::test
