// SPDX-License-Identifier: GPL-2.0-or-later
#include "PrivateNetwork.h"

#include "ProcessRunner.h"

#include <QFileInfo>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::test {

namespace {

// Moves the process into a network namespace of its own and configures it with the ip tool.
// enter() makes the namespace, then brings up the loopback through ip(), and stores the outcome in
// the one string kept here, which error() returns. An empty string means success.
QString& lastError()
{
    // Starts out non-empty so that error() reports a problem if enter() was never called. Being
    // local to the function, it is constructed on first use, even when that comes from another
    // file's static initialiser.
    static QString error = QStringLiteral("the test has not made its network namespace");
    return error;
}

// Gives the first executable candidate with its symbolic links resolved, or an empty string when
// there is none.
QString ipTool()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        const QFileInfo file(QString::fromLatin1(path));
        if (file.isExecutable())
            return file.canonicalFilePath();
    }
    return {};
}

} // namespace

bool PrivateNetwork::enter()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        // Kept at once, since the calls that build the message may change errno.
        const int error = errno;
        lastError() = QStringLiteral("cannot make a network namespace (unshare: %1)%2")
                          .arg(QString::fromLocal8Bit(std::strerror(error)),
                               ::geteuid() == 0 ? QString() : QStringLiteral("; it needs root"));
        return false;
    }
    lastError() = ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    return lastError().isEmpty();
}

QString PrivateNetwork::error()
{
    return lastError();
}

QString PrivateNetwork::ip(const QStringList& arguments)
{
    ProcessSpec spec;
    spec.program = ipTool();
    if (spec.program.isEmpty())
        return QStringLiteral("no ip tool in /usr/sbin, /sbin, /usr/bin or /bin (package iproute2)");
    spec.arguments = arguments;
    spec.mergeErrorOutput = true;
    const ProcessResult result = runProcess(spec);
    if (result.succeeded())
        return {};
    // The failure text is set when the tool could not be started; otherwise the exit code is
    // shown, which is -1 after a timeout or a signal.
    return QStringLiteral("ip %1 failed (%2): %3")
        .arg(arguments.join(QLatin1Char(' ')),
             result.failure.isEmpty() ? QStringLiteral("exit code %1").arg(result.exitCode) : result.failure,
             QString::fromLocal8Bit(result.output + result.errorOutput).trimmed());
}

} // namespace tavro::test
