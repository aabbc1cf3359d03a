// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace tavro::test {

/// A program to run, with what it gets on top of the current environment.
struct ProcessSpec
{
    QString program; ///< absolute path: the Kerberos tools are never looked up in PATH
    QStringList arguments;
    /// Set on top of the current environment; a null value removes the variable.
    QMap<QString, QString> environment;
    /// Written to standard input, which is then closed. Callers wipe it when it holds a password.
    QByteArray input;
    bool mergeErrorOutput = false;
    int timeoutMs = 60000;
};

struct ProcessResult
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; ///< -1 unless the program exited normally
    QByteArray output;
    QByteArray errorOutput;
    QString failure; ///< why it could not be started, when it was not

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

/**
 * Runs a program to its end and collects what it printed.
 *
 * Built on posix_spawn rather than QProcess so that it works on any thread and without a
 * QCoreApplication: many tests have neither an event loop nor an application object when they
 * set up their principals. Standard input is a socket so that a program that exits before it
 * read its input cannot kill the caller with SIGPIPE.
 */
ProcessResult runProcess(const ProcessSpec& spec);

/**
 * Starts a daemon in a session of its own, standard input from /dev/null and both output streams
 * appended to `logPath`, no other descriptor inherited and every signal at its default. Returns the
 * PID (the caller's child until the caller exits), or -1 with `error` set.
 */
pid_t spawnDaemon(const ProcessSpec& spec, const QString& logPath, QString* error);

/// Overwrites the bytes of a buffer that held a secret, then empties it.
void wipe(QByteArray& secret);
/// Overwrites the characters of a string that held a secret, then empties it.
void wipe(QString& secret);

} // namespace tavro::test
