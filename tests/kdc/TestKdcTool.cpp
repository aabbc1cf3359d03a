// SPDX-License-Identifier: GPL-2.0-or-later
// tavro-test-kdc: starts and stops a throwaway MIT Kerberos realm (KDC, admin and password service) in a
// directory of its own, on free loopback ports, for the tests and the demo.
#include "Krb5Conf.h"
#include "LoopbackPort.h"
#include "ProcessRunner.h"
#include "RandomPassword.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavro::test;

namespace {

// Starts or stops one throwaway realm, with the realm directory as the only link between the two
// runs. Starting wipes and refills that directory, reserves ports, writes both configuration
// files, creates the database with its user, spawns the daemons and waits until they answer; the
// env file comes last, so it is written once the realm is up. The daemons outlive the starting
// process, so stopping reads their PID files and checks each number against /proc before it
// signals. RealmDir gives both sides the same file names and the environment that ties a program
// to the realm. The exit status is 0 for success, 1 for a failure and 2 for bad arguments.
const QString kKrb5kdc = QStringLiteral("/usr/sbin/krb5kdc");
const QString kKadmind = QStringLiteral("/usr/sbin/kadmind");
const QString kKdb5Util = QStringLiteral("/usr/sbin/kdb5_util");
const QString kKadminLocal = QStringLiteral("/usr/sbin/kadmin.local");

// Marks a directory as one this tool made, so that `start` never wipes anything else.
const QString kMarker = QStringLiteral(".tavro-test-kdc");

// Counts all attempts, the first included: with 3, a port lost on attempts 1 and 2 leads to
// another try, and on attempt 3 to giving up.
constexpr int kStartAttempts = 3;
// One budget for all the TCP ports of an attempt together, not for each port.
constexpr int kAnswerWaitMs = 20000;
// Together with kKillWaitMs this bounds stopProcesses at roughly 15 s: 10 s after SIGTERM, then 5
// s after SIGKILL.
constexpr int kTermWaitMs = 10000;
constexpr int kKillWaitMs = 5000;

void report(const QString& message)
{
    std::fprintf(stderr, "tavro-test-kdc: %s\n", qPrintable(message));
}

// Returns the exit status so that main can leave with `return usage()`; 2 keeps bad arguments
// apart from the 1 of a failed start or stop.
int usage()
{
    std::fputs("usage: tavro-test-kdc start <dir> [--realm REALM] [--user NAME] [--print-credentials]\n"
               "       tavro-test-kdc stop <dir>\n",
               stderr);
    return 2;
}

/// The files of one realm directory.
struct RealmDir
{
    // Must come from absoluteDirectory: it goes into kdc.conf and into the daemons' environment,
    // and isOurDaemon later compares it as text.
    QString path;

    QString file(const QString& name) const { return path + QLatin1Char('/') + name; }
    QString krb5Conf() const { return file(QStringLiteral("krb5.conf")); }
    QString kdcConf() const { return file(QStringLiteral("kdc.conf")); }
    // `daemon` is the file name of the program, such as "krb5kdc", because isOurDaemon compares
    // the same string with the running executable.
    QString pidFile(const QString& daemon) const { return file(daemon + QStringLiteral(".pid")); }
    // Takes what the daemon prints on its own output, while serviceLog is the file the daemon
    // opens itself. The names serviceLog builds have to match the [logging] section in kdcConf, or
    // logsOf would miss those lines.
    QString outputLog(const QString& daemon) const { return file(daemon + QStringLiteral(".out")); }
    QString serviceLog(const QString& daemon) const { return file(daemon + QStringLiteral(".log")); }

    /// A Kerberos program that works on this realm and nothing else.
    ProcessSpec tool(const QString& program, const QStringList& arguments) const
    {
        ProcessSpec spec;
        spec.program = program;
        spec.arguments = arguments;
        // KRB5_KDC_PROFILE does double duty: it points the program at this realm, and it is the
        // mark by which isOurDaemon recognises a daemon of this directory. Renaming it here
        // without changing isOurDaemon would make `stop` overlook running daemons.
        spec.environment = {{QStringLiteral("KRB5_CONFIG"), krb5Conf()},
                            {QStringLiteral("KRB5_KDC_PROFILE"), kdcConf()},
                            {QStringLiteral("KRB5RCACHEDIR"), path}};
        return spec;
    }
};

// Resolves symbolic links when the path exists. canonicalFilePath() is empty for a path that does
// not exist yet, and then the cleaned absolute path has to do, with links left as they are. That
// is why prepareDirectory calls this again once the directory has been made.
QString absoluteDirectory(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// ---- stopping -------------------------------------------------------------------------------------------

/// Reads a /proc file; they report a size of 0, so it reads until the end rather than trusting the size.
QByteArray readProcFile(pid_t pid, const char* name)
{
    // An empty result covers both a file that could not be opened and one without content; the
    // callers treat the two alike.
    const QByteArray path = "/proc/" + QByteArray::number(pid) + '/' + name;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray contents;
    char buffer[4096];
    ssize_t count;
    // An interrupted read returns -1 with EINTR and goes round again, so the append below needs
    // its own check for a positive count.
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0)
            contents.append(buffer, count);
    }
    ::close(fd);
    return contents;
}

/// Whether `pid` is still the daemon this directory started: a PID may have been reused since.
bool isOurDaemon(pid_t pid, const QString& daemon, const RealmDir& dir)
{
    QString program = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (program.isEmpty()) // another user's process: its command line is still readable
        program = QString::fromLocal8Bit(readProcFile(pid, "cmdline").split('\0').value(0));
    // Linux adds this suffix to the exe link when the binary on disk was removed or replaced, for
    // instance by a package upgrade during the run. Left in place, it would make a running krb5kdc
    // look like another program.
    program.remove(QStringLiteral(" (deleted)"));
    if (QFileInfo(program).fileName() != daemon)
        return false;
    // The environment of another user's process may be unreadable. The program name then decides
    // alone.
    const QByteArray environment = readProcFile(pid, "environ");
    if (environment.isEmpty())
        return true;
    // Compared with whole NUL-separated entries, not searched for as a substring, so a daemon of
    // /tmp/kdc is told apart from one of /tmp/kdc2.
    const QByteArray profile = QStringLiteral("KRB5_KDC_PROFILE=%1").arg(dir.kdcConf()).toLocal8Bit();
    return environment.split('\0').contains(profile);
}

/// Gone, or a zombie that nobody reaped yet (reaped here when it is our child).
bool hasExited(pid_t pid)
{
    ::waitpid(pid, nullptr, WNOHANG);
    // No stat file means that the process is gone. For a process that is not our child the waitpid
    // above just fails, and this check does the work.
    const QByteArray stat = readProcFile(pid, "stat");
    if (stat.isEmpty())
        return true;
    // The line reads like "12 (kadmind) Z 1 ...". The name in parentheses may itself hold spaces
    // or ')', so the last ')' is the one that counts; here it is at index 11, and the state letter
    // stands two further, at 13.
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && stat.mid(end + 2, 1) == "Z";
}

// Polls every 10 ms and returns true as soon as one round finds all of them gone. An empty list
// succeeds at once.
bool waitForExit(const QList<pid_t>& pids, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool all = true;
        // Stops asking after the first process still alive, so the others may be looked at, and
        // reaped, in a later round. A round that ends with `all` true has checked each of them.
        for (pid_t pid : pids)
            all = all && hasExited(pid);
        if (all)
            return true;
        // Tested after the processes, so even a wait that has run out gets one last look at them.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

/// Stops the given daemons: SIGTERM, and SIGKILL for those that outlive a bounded wait.
bool stopProcesses(const QList<pid_t>& pids)
{
    // Every process gets its signal before the wait begins, so they shut down side by side and
    // share one timeout.
    for (pid_t pid : pids)
        ::kill(pid, SIGTERM);
    if (waitForExit(pids, kTermWaitMs))
        return true;
    for (pid_t pid : pids) {
        // Asked again because some may have gone during the wait, and a reaped PID can already
        // belong to another process.
        if (!hasExited(pid)) {
            report(QStringLiteral("process %1 ignored SIGTERM; killing it").arg(pid));
            ::kill(pid, SIGKILL);
        }
    }
    return waitForExit(pids, kKillWaitMs);
}

/// Stops what the PID files of a directory name, where it still is the daemon started there.
bool stopRealm(const RealmDir& dir)
{
    // Collects what is really running. A missing or unreadable PID file is skipped, so a directory
    // where nothing was started counts as stopped.
    QList<pid_t> running;
    for (const QString& daemon : {QStringLiteral("kadmind"), QStringLiteral("krb5kdc")}) {
        QFile file(dir.pidFile(daemon));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const pid_t pid = pid_t(file.readAll().trimmed().toLong(&ok));
        // The lower bound matters to kill(): 0 and negative numbers address whole groups of
        // processes, and 1 is init. Text that is not a number fails through `ok`.
        if (ok && pid > 1 && !hasExited(pid) && isOurDaemon(pid, daemon, dir))
            running.append(pid);
    }
    // The PID files stay where they are; a second `stop` finds their processes gone and succeeds
    // as well.
    if (running.isEmpty() || stopProcesses(running))
        return true;
    report(QStringLiteral("could not stop every daemon of %1").arg(dir.path));
    return false;
}

// ---- starting -------------------------------------------------------------------------------------------

struct Ports
{
    LoopbackPort kdc;
    LoopbackPort kadmin;
    LoopbackPort kpasswd;
};

// Each port is tried only if the one before it was reserved. This relies on a default-made
// LoopbackPort being invalid: one failure leaves the later ones invalid too, so testing kpasswd
// covers all three, and `error` still holds the message of the reservation that failed.
std::optional<Ports> reservePorts()
{
    QString error;
    Ports ports;
    ports.kdc = LoopbackPort::reserve(LoopbackPort::Protocols::TcpAndUdp, &error);
    if (ports.kdc.isValid())
        ports.kadmin = LoopbackPort::reserve(LoopbackPort::Protocols::Tcp, &error);
    if (ports.kadmin.isValid())
        ports.kpasswd = LoopbackPort::reserve(LoopbackPort::Protocols::TcpAndUdp, &error);
    if (!ports.kpasswd.isValid()) {
        report(error);
        return std::nullopt;
    }
    return ports;
}

// Each arg() call replaces the lowest-numbered marker left, everywhere it occurs, so the calls
// must follow the order %1 to %5. The path goes last because it may contain a '%' sequence that a
// later call would take for a marker; main keeps '%' out of the realm.
QByteArray kdcConf(const RealmDir& dir, const QString& realm, const Ports& ports)
{
    // Only the *_listen names: the older *_port ones bind every interface.
    return QStringLiteral("[kdcdefaults]\n"
                          "    kdc_listen = 127.0.0.1:%2\n"
                          "    kdc_tcp_listen = 127.0.0.1:%2\n"
                          "\n"
                          "[realms]\n"
                          "    %1 = {\n"
                          "        database_name = %5/principal\n"
                          "        key_stash_file = %5/stash\n"
                          "        acl_file = %5/kadm5.acl\n"
                          "        kdc_listen = 127.0.0.1:%2\n"
                          "        kdc_tcp_listen = 127.0.0.1:%2\n"
                          "        kadmind_listen = 127.0.0.1:%3\n"
                          "        kpasswd_listen = 127.0.0.1:%4\n"
                          "        max_life = 1d\n"
                          "        max_renewable_life = 7d\n"
                          "    }\n"
                          "\n"
                          "[logging]\n"
                          "    kdc = FILE:%5/krb5kdc.log\n"
                          "    admin_server = FILE:%5/kadmind.log\n"
                          "    default = FILE:%5/kdb5_util.log\n")
        .arg(realm)
        .arg(ports.kdc.port())
        .arg(ports.kadmin.port())
        .arg(ports.kpasswd.port())
        .arg(dir.path)
        .toUtf8();
}

// Called again with new ports when a start is retried. The database holds no ports, so rewriting
// these two files is enough and the realm need not be created anew.
bool writeConfiguration(const RealmDir& dir, const QString& realm, const Ports& ports)
{
    // Both files are written while the list is built, before the loop looks at the first result.
    // writeFile returns an empty string on success.
    for (const QString& error :
         {writeFile(dir.krb5Conf(), clientKrb5Conf(realm, ports.kdc.port(), ports.kadmin.port(), ports.kpasswd.port())),
          writeFile(dir.kdcConf(), kdcConf(dir, realm, ports))}) {
        if (!error.isEmpty()) {
            report(error);
            return false;
        }
    }
    return true;
}

/// Runs a database tool; its output goes to stderr when it fails.
bool runTool(const RealmDir& dir, const QString& program, const QStringList& arguments, QByteArray input = {})
{
    // The arguments are printed when the tool fails, so secrets have to come in through `input`.
    ProcessSpec spec = dir.tool(program, arguments);
    spec.input = std::move(input);
    spec.mergeErrorOutput = true;
    ProcessResult result = runProcess(spec);
    // Wiped before the result is looked at, so that success and failure both clear the password.
    wipe(spec.input);
    if (result.succeeded())
        return true;
    report(QStringLiteral("%1 %2 failed%3:\n%4")
               .arg(QFileInfo(program).fileName(), arguments.join(QLatin1Char(' ')),
                    result.failure.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(result.failure),
                    QString::fromLocal8Bit(result.output).trimmed()));
    return false;
}

/// kadmin.local exits 0 even when its query failed; the confirmation it prints tells.
bool kadminLocal(const RealmDir& dir, const QString& query, const QString& confirmation, QByteArray input = {})
{
    // The whole query is a single argument and no shell is involved, so the quotes in "7 days"
    // reach kadmin.local's own parser.
    ProcessSpec spec = dir.tool(kKadminLocal, {QStringLiteral("-q"), query});
    spec.input = std::move(input);
    spec.mergeErrorOutput = true;
    ProcessResult result = runProcess(spec);
    wipe(spec.input);
    const QString output = QString::fromLocal8Bit(result.output);
    // Both halves are needed: the exit status catches a program that could not run or crashed, the
    // text a query that was refused.
    if (result.succeeded() && output.contains(confirmation))
        return true;
    report(QStringLiteral("kadmin.local -q '%1' failed%2:\n%3")
               .arg(query, result.failure.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(result.failure),
                    output.trimmed()));
    return false;
}

/// A new password and its confirmation, as the Kerberos tools prompt for them.
QByteArray twice(const QString& password)
{
    // "abc" becomes "abc\nabc\n". The intermediate string is wiped here; the returned bytes are
    // wiped by runTool or kadminLocal, which take them over.
    QString text = password + QLatin1Char('\n') + password + QLatin1Char('\n');
    QByteArray input = text.toUtf8();
    wipe(text);
    return input;
}

bool createDatabase(const RealmDir& dir, const QString& realm, const QString& user, const QString& userPassword)
{
    QString master = randomPassword();
    // -s stores the master key in the stash file named by kdc.conf, which lets the daemons open
    // the database without a prompt. The master password is not needed after that and is wiped.
    const bool created = runTool(
        dir, kKdb5Util, {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"), realm}, twice(master));
    wipe(master);
    if (!created)
        return false;
    const QString principal = user + QLatin1Char('@') + realm;
    // The KDC limits a ticket's renewable life by the service's principal as well as the client's.
    // Raising the user alone would not be enough, so the ticket-granting principal gets the same 7
    // days, which is also the realm's limit in kdc.conf.
    const QString tgs = QStringLiteral("krbtgt/%1@%1").arg(realm);
    // The passwords go in on standard input, not on a command line that any process could read.
    return kadminLocal(dir, QStringLiteral("addprinc -maxrenewlife \"7 days\" %1").arg(principal),
                       QStringLiteral("Principal \"%1\" created.").arg(principal), twice(userPassword)) &&
           kadminLocal(dir, QStringLiteral("modprinc -maxrenewlife \"7 days\" %1").arg(tgs),
                       QStringLiteral("Principal \"%1\" modified.").arg(tgs));
}

// A completed connection is all it asks for; nothing is sent. On loopback a port without a
// listener refuses at once, so the blocking connect suits a polling loop.
bool answersOnTcp(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

struct Daemon
{
    // Names the PID file and both logs, and must equal the file name of `program` for isOurDaemon
    // to match.
    QString name;
    QString program;
    QStringList arguments;
    QList<int> ports; ///< TCP ports it serves once it is ready
    // -1 when not started, already reaped or handed over by stopDaemons, so that a number is not
    // signalled once it may be someone else's.
    pid_t pid = -1;
    // Same index as in logFiles: 0 for the captured output, 1 for the daemon's own log.
    qint64 logStart[2] = {0, 0}; ///< where this run's lines begin in its two logs
};

// PortTaken is worth another attempt with new ports; Failed ends the start.
enum class StartResult { Up, PortTaken, Failed };

QStringList logFiles(const RealmDir& dir, const Daemon& daemon)
{
    return {dir.outputLog(daemon.name), dir.serviceLog(daemon.name)};
}

/// What the daemon logged in this run: the logs are appended to, and earlier attempts may have failed.
QString logsOf(const RealmDir& dir, const Daemon& daemon)
{
    QString text;
    const QStringList files = logFiles(dir, daemon);
    for (int i = 0; i < 2; ++i) {
        QFile file(files[i]);
        if (file.open(QIODevice::ReadOnly) && file.seek(daemon.logStart[i]))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

// Spawns all the daemons first and then waits for them in turn. On any result but Up some may
// still be running, and the caller has to pass the list to stopDaemons.
StartResult startDaemons(const RealmDir& dir, QList<Daemon>& daemons)
{
    for (Daemon& daemon : daemons) {
        const QStringList files = logFiles(dir, daemon);
        // A log that does not exist yet has size 0. If a first attempt left 300 bytes, the second
        // starts reading at 300; otherwise the old "Address already in use" would be found again
        // and an unrelated failure mistaken for a taken port.
        for (int i = 0; i < 2; ++i)
            daemon.logStart[i] = QFileInfo(files[i]).size();
        QString error;
        daemon.pid = spawnDaemon(dir.tool(daemon.program, daemon.arguments), dir.outputLog(daemon.name), &error);
        if (daemon.pid < 0) {
            report(error);
            return StartResult::Failed;
        }
        // Written at once, so that `stop` finds it even if this run goes no further.
        const QString written = writeFile(dir.pidFile(daemon.name), QByteArray::number(daemon.pid) + '\n');
        if (!written.isEmpty()) {
            report(written);
            return StartResult::Failed;
        }
    }

    QDeadlineTimer deadline(kAnswerWaitMs);
    for (Daemon& daemon : daemons) {
        for (int port : daemon.ports) {
            while (!answersOnTcp(port)) {
                int status = 0;
                // WNOHANG gives 0 while the daemon runs. Checking this between probes reports an
                // early exit at once instead of after the full 20 s.
                if (::waitpid(daemon.pid, &status, WNOHANG) == daemon.pid) {
                    daemon.pid = -1; // reaped: the number may belong to someone else from now on
                    const QString logs = logsOf(dir, daemon);
                    if (logs.contains(QStringLiteral("Address already in use")))
                        return StartResult::PortTaken;
                    // The status is shown as -1 when a signal ended the daemon, since there is no
                    // exit code then.
                    report(QStringLiteral("%1 exited with status %2 before it answered on 127.0.0.1:%3; its logs "
                                          "in %4:\n%5")
                               .arg(daemon.name)
                               .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                               .arg(port)
                               .arg(dir.path, logs.trimmed()));
                    return StartResult::Failed;
                }
                if (deadline.hasExpired()) {
                    report(QStringLiteral("%1 (pid %2) did not answer on 127.0.0.1:%3 within %4 s; see the logs in %5")
                               .arg(daemon.name)
                               .arg(daemon.pid)
                               .arg(port)
                               .arg(kAnswerWaitMs / 1000)
                               .arg(dir.path));
                    return StartResult::Failed;
                }
                QThread::msleep(10);
            }
        }
    }
    return StartResult::Up;
}

void stopDaemons(QList<Daemon>& daemons)
{
    QList<pid_t> pids;
    for (Daemon& daemon : daemons) {
        // A daemon without a PID must be left out, because kill(-1, ...) would signal every
        // process we may signal. The exchange also clears the entry, so a second call finds
        // nothing to stop.
        if (daemon.pid > 0)
            pids.append(std::exchange(daemon.pid, -1));
    }
    if (!stopProcesses(pids))
        report(QStringLiteral("could not stop every daemon it started"));
}

// Builds the file that TestKdc reads, one KEY=value per line without quoting. It runs after the
// ports were released, so it relies on port() still giving the number then.
QByteArray environmentFile(const RealmDir& dir, const QString& realm, const Ports& ports, const QString& principal,
                           const QString& password)
{
    const QList<std::pair<const char*, QString>> values = {
        {"REALM", realm},
        {"KRB5_CONFIG", dir.krb5Conf()},
        {"KRB5_KDC_PROFILE", dir.kdcConf()},
        {"KDC_PORT", QString::number(ports.kdc.port())},
        {"KADMIN_PORT", QString::number(ports.kadmin.port())},
        {"KPASSWD_PORT", QString::number(ports.kpasswd.port())},
        {"USER_PRINCIPAL", principal},
        {"USER_PASSWORD", password},
    };
    QByteArray text;
    for (const auto& [key, value] : values)
        text += QByteArray(key) + '=' + value.toUtf8() + '\n';
    return text;
}

/// Makes `path` an empty directory of ours, stopping and wiping what an earlier run left there.
bool prepareDirectory(RealmDir& dir)
{
    QDir existing(dir.path);
    if (existing.exists()) {
        // Hidden and system entries count too: a directory holding nothing but a dotfile is not
        // empty, and without our marker it is refused.
        const bool empty = existing.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (!empty && !QFile::exists(dir.file(kMarker))) {
            report(QStringLiteral("%1 is not empty and was not made by tavro-test-kdc; not wiping it").arg(dir.path));
            return false;
        }
        // Has to come before the wipe, which removes the PID files and with them the only record
        // of the daemons still running.
        if (!stopRealm(dir))
            return false;
        if (!existing.removeRecursively()) {
            report(QStringLiteral("cannot wipe %1").arg(dir.path));
            return false;
        }
    }
    // The directory holds the stash and the passwords: only its owner may look in.
    if (!QDir().mkpath(dir.path) || ::chmod(dir.path.toLocal8Bit().constData(), 0700) != 0) {
        report(QStringLiteral("cannot create %1").arg(dir.path));
        return false;
    }
    // The directory exists now, so links can be resolved. If /var/run links to /run, a new
    // /var/run/kdc becomes /run/kdc here, which is the spelling a later `stop` arrives at and
    // compares with the daemons' environment.
    dir.path = absoluteDirectory(dir.path);
    // The marker is written first, so a start that fails further on leaves a directory the next
    // start may wipe. The ACL file is the one kdc.conf names; empty, it grants no one rights
    // through kadmind, and kadmin.local does not consult it.
    for (const QString& error :
         {writeFile(dir.file(kMarker), {}), writeFile(dir.file(QStringLiteral("kadm5.acl")), {})}) {
        if (!error.isEmpty()) {
            report(error);
            return false;
        }
    }
    return true;
}

int start(const QString& path, const QString& realm, const QString& user, bool printCredentials)
{
    RealmDir dir{absoluteDirectory(path)};
    if (!prepareDirectory(dir))
        return 1;

    // The reservation comes before the configuration because the files contain the port numbers.
    // The ports stay held while the database is created.
    std::optional<Ports> ports = reservePorts();
    if (!ports || !writeConfiguration(dir, realm, *ports))
        return 1;
    QString password = randomPassword();
    const QString principal = user + QLatin1Char('@') + realm;
    if (!createDatabase(dir, realm, user, password)) {
        report(QStringLiteral("the realm was not created; %1 is kept for inspection").arg(dir.path));
        return 1;
    }

    for (int attempt = 1;; ++attempt) {
        // Built afresh for each attempt, since the ports may have changed. -n and -nofork keep the
        // daemons in the foreground: the PID from spawnDaemon is then the daemon itself, which
        // waitpid and the PID files depend on.
        QList<Daemon> daemons = {
            {QStringLiteral("krb5kdc"),
             kKrb5kdc,
             {QStringLiteral("-n"), QStringLiteral("-r"), realm},
             {ports->kdc.port()}},
            {QStringLiteral("kadmind"),
             kKadmind,
             {QStringLiteral("-nofork"), QStringLiteral("-r"), realm},
             {ports->kadmin.port(), ports->kpasswd.port()}},
        };
        // Released only now: until here no other process could be given these ports.
        ports->kdc.release();
        ports->kadmin.release();
        ports->kpasswd.release();
        const StartResult result = startDaemons(dir, daemons);
        if (result == StartResult::Up)
            break;
        // One daemon may be up although the other lost its port. It must go before a retry, or it
        // would keep running with the old configuration beside its successor.
        stopDaemons(daemons);
        if (result == StartResult::PortTaken && attempt < kStartAttempts) {
            // Another process took a port between our release and the daemon's bind: try other ones.
            ports = reservePorts();
            // If no new ports can be had or written, control falls through to the final report;
            // the cause has been printed by then.
            if (ports && writeConfiguration(dir, realm, *ports))
                continue;
        } else if (result == StartResult::PortTaken) {
            report(QStringLiteral("the ports were taken by others %1 times").arg(kStartAttempts));
        }
        report(QStringLiteral("the test KDC did not start; %1 is kept for inspection").arg(dir.path));
        return 1;
    }

    // It holds a password: owner only, even though the realm is a throwaway one.
    const QString error =
        writeFile(dir.file(QStringLiteral("env")), environmentFile(dir, realm, *ports, principal, password), 0600);
    // Without the env file nobody could use the realm, so the daemons are stopped again. Their
    // list is out of scope by now, and the PID files serve instead.
    if (!error.isEmpty()) {
        report(error);
        stopRealm(dir);
        return 1;
    }
    // Goes to standard output while messages go to standard error, so a caller can capture this
    // line alone.
    if (printCredentials)
        std::printf("user %s password %s\n", qPrintable(principal), qPrintable(password));
    wipe(password);
    return 0;
}

// A directory that does not exist has no PID files, so stopping it succeeds with 0.
int stop(const QString& path)
{
    return stopRealm(RealmDir{absoluteDirectory(path)}) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.size() < 2)
        return usage();
    const QString command = arguments.takeFirst();
    const QString directory = arguments.takeFirst();
    if (directory.isEmpty())
        return usage();

    // `stop` takes no options; anything after the directory is a usage error.
    if (command == QLatin1String("stop"))
        return arguments.isEmpty() ? stop(directory) : usage();
    if (command != QLatin1String("start"))
        return usage();

    QString realm = QStringLiteral("TAVRO.TEST");
    QString user = QStringLiteral("user");
    bool printCredentials = false;
    // An option given twice keeps its last value, and a --realm or --user at the end without a
    // value falls to the usage branch.
    while (!arguments.isEmpty()) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--print-credentials")) {
            printCredentials = true;
        } else if ((option == QLatin1String("--realm") || option == QLatin1String("--user")) && !arguments.isEmpty()) {
            QString& value = option == QLatin1String("--realm") ? realm : user;
            value = arguments.takeFirst();
        } else {
            return usage();
        }
    }
    // They end up unquoted in kadmin queries and configuration files.
    static const QRegularExpression realmPattern(QStringLiteral("^[A-Za-z0-9.-]+$"));
    // Leaving out '/', '@' and spaces keeps the user a single plain name: "user" passes,
    // "user/admin" and "user@OTHER" do not.
    static const QRegularExpression userPattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!realmPattern.match(realm).hasMatch() || !userPattern.match(user).hasMatch()) {
        report(QStringLiteral("realm and user may hold only letters, digits, '.', '-' (and '_' in the user)"));
        return 2;
    }
    return start(directory, realm, user, printCredentials);
}
