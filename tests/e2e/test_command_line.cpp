// SPDX-License-Identifier: GPL-2.0-or-later
// The real program's one-shot operations, run without a display against the test KDC.
#include "tests/e2e/ProgramUsage.h"
#include "tests/helper/SyntheticCache.h"
#include "tests/kdc/Krb5Conf.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <krb5/krb5.h>

#include <csignal>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

using tavro::test::HoldingRelay;
using tavro::test::KerberosEnvironment;
using tavro::test::TestKdc;

using tavro::test::kUsage;

namespace {

// Each of these texts ends in a newline, so a test that appends a reason to one, as SlowKdc and
// ErrorReasons do, also checks that the reason starts on the very next line.
const QString kRenewError = QStringLiteral("Error: There was an error renewing tickets!\n");
const QString kDestroyError = QStringLiteral("Error: There was an error destroying tickets!\n");
const QString kGetError = QStringLiteral("Error: There was an error getting tickets!\n");
// In the cases below this one comes when the default cache cannot be written: the disk is full or
// the cache is a FIFO.
const QString kImportError =
    QStringLiteral("Error: There was an error importing tickets from the Microsoft Logon Session!\n");
// In the cases below this one comes when the logon-session cache gives no usable ticket: none is
// set, its server is not running, its ticket has expired or it is a FIFO.
const QString kNotImportable =
    QStringLiteral("Error: The Microsoft Logon Session does not support importing Ticket Getting Tickets!\n");

/// Only a safety net for a program that hangs: every run is expected to end long before.
constexpr int kHangMs = 60000;

// What finish() gathers about one run of the program. The exit code means something only when
// `crashed` is false; a run that had to be killed for hanging counts as crashed too.
struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

/// A prompt of the program and what to type at it.
struct Reply
{
    // Looked for as a piece of all the output so far, on either stream, so it must be text that
    // does not already occur in an earlier prompt or message.
    QString prompt;
    // Sent byte for byte: the newline that ends the answer has to be part of it.
    QByteArray text;
};

// Runs the built program as a child process with a home folder and a Kerberos environment set up
// anew for each test, while the KDC is shared by them all. start() launches, finish() waits and
// collects, and tavro() and tavroAnswering() join the two for a run with input. The remaining
// helpers prepare the program's stores and caches or look at what a run left behind.
class CommandLine : public testing::Test
{
protected:
    // Must stay above `m_krb5`: members are initialised in the order of their declaration, and
    // `m_krb5` is built from this one.
    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
    QTemporaryDir m_home;
    // Variables that start() removes last, so a name in here wins over both the inherited
    // environment and the `extra` of the call.
    QStringList m_unset;

    /// Starts the program; a file-size limit (bytes) makes every write beyond it fail, as on a full disk.
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QProcessEnvironment& extra = {},
                                    rlim_t fileSizeLimit = 0)
    {
        // The test process's own environment is the base, so variables set in it reach the program
        // unless they are replaced or removed below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display: the program answers on the terminal.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        // Both variables lead into the temporary home. The second is set explicitly because an
        // inherited XDG_CONFIG_HOME would otherwise lead the program away from the stores that
        // writeStore() puts under .config.
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        // Applied after the display variables are gone, so a test can put them back on purpose, as
        // OperationsAnswerOnTheTerminalWhereNoWindowCanShow does.
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        // This must come after `extra`, or a variable meant to be absent could come back.
        for (const QString& name : m_unset)
            env.remove(name);
        // Ownership goes to the caller, so several programs can run side by side.
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        // Zero means no limit.
        if (fileSizeLimit > 0) {
            // The modifier runs in the child between fork and exec. The limit and the ignored
            // signal both survive exec, so they hold for the program and leave the test process
            // alone.
            process->setChildProcessModifier([fileSizeLimit] {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                // A write past the limit then fails with EFBIG instead of ending the program.
                ::signal(SIGXFSZ, SIG_IGN);
            });
        }
        // TAVRO_BUILD_DIR must be set in the test's environment; without it the path shrinks to
        // /bin/tavro.
        process->start(qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/bin/tavro"), arguments);
        // ASSERT_ macros need a function that returns void, so a failed start is recorded here and
        // the process is handed back all the same.
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // Waits for the end of the program, kills it if it outlasts kHangMs, and reads the output
    // still buffered. Output that was read earlier is not in the result; tavroAnswering() adds its
    // share itself.
    static ProgramRun finish(QProcess& process)
    {
        ProgramRun run;
        run.finished = process.waitForFinished(kHangMs);
        EXPECT_TRUE(run.finished) << "the program hangs";
        if (!run.finished) {
            // The process has to be over before its exit status is read below; a killed one then
            // reports CrashExit.
            process.kill();
            process.waitForFinished();
        }
        run.crashed = process.exitStatus() == QProcess::CrashExit;
        run.exitCode = process.exitCode();
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // Gives the program its whole input at once, without waiting for prompts, and then ends the
    // input. With no input the program meets the end of the file at its first question instead of
    // waiting for an answer.
    ProgramRun tavro(const QStringList& arguments, const QByteArray& input = {},
                     const QProcessEnvironment& extra = QProcessEnvironment(), rlim_t fileSizeLimit = 0)
    {
        const std::unique_ptr<QProcess> process = start(arguments, extra, fileSizeLimit);
        process->write(input);
        // QProcess closes the channel once the data already written has gone out, so the input is
        // not cut short.
        process->closeWriteChannel();
        return finish(*process);
    }

    /**
     * Runs the program and types each reply when its prompt shows up (a prompt that never shows is
     * skipped); input ends after the last one.
     */
    ProgramRun tavroAnswering(const QStringList& arguments, const QList<Reply>& replies,
                              const QProcessEnvironment& extra = QProcessEnvironment(), rlim_t fileSizeLimit = 0)
    {
        const std::unique_ptr<QProcess> process = start(arguments, extra, fileSizeLimit);
        // Gathered over all rounds of the loop, since a prompt may arrive in pieces and would not
        // be found in a single read.
        QByteArray out, err;
        // Index of the first reply not yet dealt with. It moves past a reply when that reply or a
        // later one is sent, so nothing is typed twice.
        qsizetype next = 0;
        QElapsedTimer clock;
        clock.start();
        // The loop ends when the replies are used up, the program has ended or kHangMs has passed;
        // finish() then judges the run.
        while (next < replies.size() && process->state() == QProcess::Running && clock.elapsed() < kHangMs) {
            // waitForReadyRead() watches the current read channel, which is standard output by
            // default. The limit of one second makes sure that a prompt on standard error is
            // looked at as well.
            process->waitForReadyRead(1000);
            out += process->readAllStandardOutput();
            err += process->readAllStandardError();
            // Searching on past a prompt that is missing is what skips it. With the replies "User
            // name [" and "Password for ", output that holds just the second matches at i = 1 and
            // sets `next` to 2, so the first is never sent.
            for (qsizetype i = next; i < replies.size(); ++i) {
                if (out.contains(replies[i].prompt.toUtf8()) || err.contains(replies[i].prompt.toUtf8())) {
                    process->write(replies[i].text);
                    next = i + 1;
                }
            }
        }
        // Ends the input, so a program that asks once more gets the end of the file and does not
        // wait.
        process->closeWriteChannel();
        ProgramRun run = finish(*process);
        // finish() saw just the output that came after the loop, so what was read before goes in
        // front to restore the order.
        run.out.prepend(QString::fromLocal8Bit(out));
        run.err.prepend(QString::fromLocal8Bit(err));
        return run;
    }

    QString klist() const { return m_kdc.klist(m_krb5.cacheName()); }

    /// Seconds from the start to the end of the ticket-granting ticket in the cache.
    std::optional<uint32_t> ticketGrantingLifetime() const
    {
        // Reads the cache through libkrb5 instead of parsing klist's text, which gives the times
        // to the second. The result is empty when the cache cannot be read or holds no
        // ticket-granting ticket.
        krb5_context context = nullptr;
        if (krb5_init_context(&context) != 0)
            return std::nullopt;
        std::optional<uint32_t> lifetime;
        krb5_ccache cache = nullptr;
        krb5_cc_cursor cursor = nullptr;
        // The reading starts only if the cache could be resolved, and the cursor is ended inside
        // this block, so it is not touched when it was not opened.
        if (krb5_cc_resolve(context, m_krb5.cacheName().toUtf8().constData(), &cache) == 0 &&
            krb5_cc_start_seq_get(context, cache, &cursor) == 0) {
            krb5_creds creds;
            // `!lifetime` is tested first: once the ticket is found, no further credential is
            // fetched that would then need freeing.
            while (!lifetime && krb5_cc_next_cred(context, cache, &cursor, &creds) == 0) {
                // Configuration entries are stored among the credentials and are passed over. A
                // ticket-granting ticket's server has two components, krbtgt and the realm. The
                // component's data carries a length and need not end in a NUL, hence the string
                // built from both. The subtraction is done on unsigned values so that it stays
                // right when the signed 32-bit times wrap in 2038; a start time of 0 means none
                // was given, and the authentication time stands in for it.
                if (krb5_is_config_principal(context, creds.server) == 0 && creds.server->length == 2 &&
                    std::string(creds.server->data[0].data, creds.server->data[0].length) == "krbtgt")
                    lifetime =
                        static_cast<uint32_t>(creds.times.endtime) -
                        static_cast<uint32_t>(creds.times.starttime ? creds.times.starttime : creds.times.authtime);
                // krb5_next_cred allocates the contents anew for each entry, so they are freed in
                // every round, whether the entry matched or not.
                krb5_free_cred_contents(context, &creds);
            }
            krb5_cc_end_seq_get(context, cache, &cursor);
        }
        // `cache` is still null if the context was made but the name could not be resolved. The
        // context goes last because the calls above need it.
        if (cache)
            krb5_cc_close(context, cache);
        krb5_free_context(context);
        return lifetime;
    }

    /// An X display number that no server on this machine has taken.
    static QString unusedDisplay()
    {
        // Both traces of an X server are checked, its socket and its lock file. If neither X4000
        // nor .X4000-lock exists the answer is ":4000"; otherwise the next number is tried.
        for (int number = 4000;; ++number) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                return QStringLiteral(":%1").arg(number);
        }
    }

    // Replaces the whole of Tavro32.conf with this one setting, so a second call in the same test
    // drops the first setting.
    void writeSetting(const QString& name, const QString& value)
    {
        // Both values go in with one call of arg(), so a "%1" or "%2" inside `name` or `value`
        // would not be replaced in turn.
        writeStore(QStringLiteral("Tavro32.conf"), QStringLiteral("[Settings]\n\"%1\"=\"%2\"\n").arg(name, value));
    }

    // Writes one settings file where the program looks for it, below the XDG_CONFIG_HOME that
    // start() sets. Old content is overwritten, and nothing in `text` is escaped. The file is
    // closed on return, so it is complete before a program is started.
    void writeStore(const QString& file, const QString& text)
    {
        QDir().mkpath(m_home.filePath(QStringLiteral(".config/Vexa")));
        QFile store(m_home.filePath(QStringLiteral(".config/Vexa/")) + file);
        // A failed assertion leaves this helper but not the test that called it, which goes on
        // with the failure recorded.
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(text.toUtf8());
    }

    /// Renewable tickets of the shared user in the default cache.
    void getRenewableTickets()
    {
        // The ticket lasts an hour but can be renewed for seven days, so a renewal during the test
        // is well within both limits.
        ASSERT_TRUE(
            m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName(),
                        {QStringLiteral("-l"), QStringLiteral("1h"), QStringLiteral("-r"), QStringLiteral("7d")}));
    }

    // A file that cannot be opened gives the same empty bytes as an empty one. Tests that compare
    // two readings therefore also check that the first is not empty, or that the file exists.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// Files a store left behind in a directory: its temporary files and locks.
    static QStringList leftovers(const QString& directory)
    {
        // Hidden files are included because the pattern also has to find names that begin with a
        // dot. An empty list means that nothing was left behind.
        return QDir(directory).entryList({QStringLiteral("*.tavro-*")}, QDir::Files | QDir::Hidden | QDir::System);
    }
};

TEST_F(CommandLine, UnknownArgumentsShowTheUsage)
{
    // An unknown switch, an operation's name without its dash and an unknown switch with a slash
    // must all be refused alike.
    for (const char* argument : {"-x", "kinit", "/bogus"}) {
        const ProgramRun run = tavro({QLatin1String(argument)});
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 1) << argument;
        // Compared as a whole, so no other message may stand before or after the usage.
        EXPECT_EQ(run.err, kUsage) << argument;
    }
}

TEST_F(CommandLine, GetTicketsOnTheTerminal)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("cli"));
    const QString password = m_kdc.addPrincipal(name);
    // Both answers go in at once, the name on the first line and the password on the second.
    const QByteArray answers = (name + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8();
    // The capital letter is deliberate: the switch is recognised whatever its case here, and the
    // second half of the test uses the short form with a slash.
    const ProgramRun run = tavro({QStringLiteral("-Kinit")}, answers);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The password must not be echoed on either stream.
    EXPECT_FALSE(run.out.contains(password));
    EXPECT_FALSE(run.err.contains(password));
    EXPECT_TRUE(klist().contains(QStringLiteral("Default principal: %1@%2").arg(name, m_kdc.realm)));

    // With tickets there, the same answers still fit; their name is offered, and Enter keeps it.
    for (const QByteArray& input : {answers, (QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8()}) {
        const ProgramRun again = tavro({QStringLiteral("/i")}, input);
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        // Input from a pipe is not echoed, so no line break comes between the two prompts and they
        // stand directly after each other.
        EXPECT_TRUE(again.out.startsWith(QStringLiteral("User name [%1]: Password for %1@%2: ").arg(name, m_kdc.realm)))
            << again.out.toStdString();
    }
}

TEST_F(CommandLine, TicketsOfANameWithAnAtSignOfItsOwnAreGotAgain)
{
    // The tickets at hand belong to "…@example.org" in the test realm; the name offered is all of it before
    // the realm, and the realm is used as it stands.
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("cliesc")) + QStringLiteral("\\@example.org");
    // The name holds a backslash before its own @, which marks that @ as part of the name; the
    // last, unescaped one starts the realm. The prompt checked below shows the name with its
    // backslash.
    const QString principal = name + QLatin1Char('@') + m_kdc.realm;
    const QString password = m_kdc.addPrincipal(principal);
    ASSERT_TRUE(m_kdc.kinit(principal, password, m_krb5.cacheName()));
    // The empty first line accepts the offered name, so this succeeds only if that name leads back
    // to the same principal.
    const ProgramRun run =
        tavro({QStringLiteral("-kinit")}, (QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("User name [%1]: Password for %2: ").arg(name, principal)))
        << run.out.toStdString();
    EXPECT_TRUE(klist().contains(QStringLiteral("Default principal: ") + principal));
}

TEST_F(CommandLine, LifetimesOutsideTheirRangesAreMovedIntoThem)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("clilife"));
    const QString password = m_kdc.addPrincipal(name);
    // The value is hexadecimal: 0x78 is 120, the upper limit in minutes that the message and the
    // ticket are checked against.
    writeStore(QStringLiteral("TicketHelper.conf"), QStringLiteral("[Defaults]\n\"life_max\"=dword:00000078\n"));
    QProcessEnvironment lifetime;
    // The largest unsigned 32-bit number, so a conversion to a signed or narrower type on the way
    // would show in the message or the lifetime.
    lifetime.insert(QStringLiteral("LIFETIME"), QStringLiteral("4294967295"));
    const ProgramRun run =
        tavro({QStringLiteral("-kinit")}, (name + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8(), lifetime);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("Tavro: The ticket lifetime of 4294967295 minutes is outside the allowed 5 to "
                                      "120 minutes; asking for 120.\n"));
    const std::optional<uint32_t> seconds = ticketGrantingLifetime();
    ASSERT_TRUE(seconds);
    // 120 minutes are 7200 seconds. The two seconds of tolerance allow for the clock moving on
    // between the request and the ticket's start.
    EXPECT_NEAR(*seconds, 120 * 60, 2);
}

TEST_F(CommandLine, OperationsAnswerOnTheTerminalWhereNoWindowCanShow)
{
    // The tickets must be renewable, because the first two cases below renew them.
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName(),
                            {QStringLiteral("-r"), QStringLiteral("7d")}));
    // A display name with no server behind it, for the cases where DISPLAY is set but a connection
    // must fail.
    const QString missingDisplay = unusedDisplay();
    const QString xcb = QStringLiteral("xcb");
    const QString renewError = QStringLiteral("Error: There was an error renewing tickets!\n");
    const QString destroyError = QStringLiteral("Error: There was an error destroying tickets!\n");
    // In this order: renewals of the tickets there, their destruction, then nothing left.
    const struct
    {
        // Goes into QT_QPA_PLATFORM; "xcb;offscreen" is Qt's notation for a list of platforms to
        // try in turn.
        QString platform;
        QString display; // empty: none set
        const char* argument;
        // The first three cases find tickets and succeed. The third destroys them, so the later
        // ones must fail with 1; moving a case across that point changes its expected result.
        int exitCode;
        QString error; // what standard error says (the library's reason follows it)
    } cases[] = {
        {xcb, QString(), "-renew", 0, QString()},
        {xcb, missingDisplay, "-renew", 0, QString()},
        {xcb, missingDisplay, "-destroy", 0, QString()},
        {xcb, QString(), "-destroy", 1, destroyError},
        {QStringLiteral("xcb;offscreen"), missingDisplay, "-destroy", 1, destroyError},
        // Nobody sees a window of these.
        {QStringLiteral("offscreen"), QString(), "-destroy", 1, destroyError},
        {QStringLiteral("minimal"), QString(), "-renew", 1, renewError},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env;
        // start() removes this variable and DISPLAY from the inherited environment, so they are
        // present just as far as they are set here.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        if (!c.display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), c.display);
        const ProgramRun run = tavro({QLatin1String(c.argument)}, {}, env);
        const std::string where =
            (c.platform + QLatin1Char(' ') + c.display + QLatin1Char(' ') + QLatin1String(c.argument)).toStdString();
        EXPECT_FALSE(run.crashed) << where;
        EXPECT_EQ(run.exitCode, c.exitCode) << where << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.error)) << where << ": " << run.err.toStdString();
        // An empty `error` is contained in any text, so the check above says nothing for the
        // successful cases; they must leave standard error empty.
        if (c.error.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << where << ": " << run.err.toStdString();
        }
    }
    // The failed operations after the third case must not have made a cache again.
    EXPECT_FALSE(QFile::exists(m_krb5.cachePath()));
}

TEST_F(CommandLine, WrongPasswordIsAnError)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("cliwrong"));
    m_kdc.addPrincipal(name);
    // The second line is not the password that addPrincipal() set, so the KDC has to refuse.
    const ProgramRun run = tavro({QStringLiteral("-kinit")}, (name + QStringLiteral("\nnot-the-password\n")).toUtf8());
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Error: There was an error getting tickets!")))
        << run.err.toStdString();
    // A refused request must not leave a cache behind.
    EXPECT_TRUE(klist().isEmpty());
}

TEST_F(CommandLine, RenewAndDestroy)
{
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName(),
                            {QStringLiteral("-r"), QStringLiteral("7d"), QStringLiteral("-l"), QStringLiteral("1h")}));
    const QString before = klist();
    // The renewed ticket starts at the renewal; let the clock pass a second so the times differ.
    QThread::sleep(1);
    ProgramRun run = tavro({QStringLiteral("-renew")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString after = klist();
    EXPECT_TRUE(after.contains(m_kdc.userPrincipal));
    // klist shows the times, so a text that is still the same would mean that the old ticket was
    // kept.
    EXPECT_NE(before, after);

    run = tavro({QStringLiteral("-d")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The cache file itself is gone, not merely emptied, and this is what makes the next two
    // operations fail.
    EXPECT_FALSE(QFile::exists(m_krb5.cachePath()));

    // Nothing left to renew or destroy.
    run = tavro({QStringLiteral("-r")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Error: There was an error renewing tickets!")));
    run = tavro({QStringLiteral("-destroy")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Error: There was an error destroying tickets!")));
}

TEST_F(CommandLine, ImportCopiesTheLogonSessionCache)
{
    // The home is new and no setting has been written, so there is no logon-session cache to
    // import from.
    ProgramRun run = tavro({QStringLiteral("-import")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("Error: The Microsoft Logon Session does not support importing Ticket Getting Tickets!")));

    // A cache apart from the default one, so tickets that turn up in the default cache can have
    // come only from the import.
    const QString logon = QStringLiteral("FILE:") + m_home.filePath(QStringLiteral("logon_cc"));
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, logon));
    writeSetting(QStringLiteral("LogonSessionCache"), logon);
    // A second name for the operation that "-import" starts above.
    run = tavro({QStringLiteral("-ms2vexa")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(klist().contains(QStringLiteral("Default principal: ") + m_kdc.userPrincipal));
    EXPECT_TRUE(klist().contains(QStringLiteral("krbtgt/")));
}

TEST_F(CommandLine, StoredFileLocationsReachKerberos)
{
    // Without KRB5_CONFIG and KRB5CCNAME the program hands MIT Kerberos the locations the user stored.
    const QString cache = m_home.filePath(QStringLiteral("stored_cc"));
    // This goes to a file other than the test's usual default cache, so success shows that the
    // stored location was used.
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, QStringLiteral("FILE:") + cache,
                            {QStringLiteral("-r"), QStringLiteral("7d")}));
    writeStore(QStringLiteral("Kerberos5.conf"),
               QStringLiteral("\"config\"=\"%1\"\n\"ccname\"=\"FILE:%2\"\n").arg(m_kdc.krb5Config, cache));
    // These would otherwise be inherited from the test's environment, and the test is about the
    // stored values being used without them.
    m_unset = {QStringLiteral("KRB5_CONFIG"), QStringLiteral("KRB5CCNAME")};
    ProgramRun run = tavro({QStringLiteral("-renew")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = tavro({QStringLiteral("-destroy")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // If the program had worked on another cache, this file would still be there.
    EXPECT_FALSE(QFile::exists(cache));
}

TEST_F(CommandLine, SettingsLockedByAnotherProcessStopNoReader)
{
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName(),
                            {QStringLiteral("-r"), QStringLiteral("7d")}));
    // This also creates the directory for the lock files: flock creates a missing lock file, but
    // not the folder around it.
    writeSetting(QStringLiteral("TIMEHOST"), QStringLiteral("time.example.test"));
    // Another process holds the write lock of every settings file until its standard input closes.
    QStringList arguments;
    // Builds a chain in which each flock takes one lock and then runs the next: flock --exclusive
    // A flock --exclusive B and so on. The four names give twelve arguments, the last being a
    // "flock" with nothing to lock, which is dropped below; the first flock of the chain is the
    // program that `holder` starts.
    for (const char* name : {"Tavro32", "TicketHelper", "Kerberos5", "Kerberos4"})
        arguments << QStringLiteral("--exclusive")
                  << m_home.filePath(QStringLiteral(".config/Vexa/.%1.conf.lock").arg(QLatin1String(name)))
                  << QStringLiteral("flock");
    arguments.removeLast();
    // The shell is started by the innermost flock, so "locked" is printed when all four locks are
    // held. cat then keeps the chain alive, and with it the locks, until its input ends.
    arguments << QStringLiteral("sh") << QStringLiteral("-c") << QStringLiteral("echo locked; exec cat");
    QProcess holder;
    holder.start(QStringLiteral("flock"), arguments);
    ASSERT_TRUE(holder.waitForStarted());
    // The program must not start before the locks are held. The loop also ends when the holder
    // does, and the check of the line below then fails.
    while (!holder.canReadLine() && holder.state() == QProcess::Running)
        holder.waitForReadyRead(-1);
    ASSERT_EQ(holder.readLine(), QByteArray("locked\n"));

    // The locks are held throughout this run: a program that waited for one would run into the
    // limit in finish().
    const ProgramRun run = tavro({QStringLiteral("-renew")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(klist().contains(m_kdc.userPrincipal));
    // The end of input ends cat and with it each flock of the chain, which frees the locks.
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(-1));
}

TEST_F(CommandLine, BrokenCacheAndConfigurationGiveMessagesNotCrashes)
{
    QFile cache(m_krb5.cachePath());
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write("this is not a credentials cache");
    // Closing writes the buffered text out before the program opens the file.
    cache.close();
    ProgramRun run = tavro({QStringLiteral("-renew")});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("There was an error renewing tickets!")));

    // The path lies in the temporary home, where no such file was made. The name and password in
    // the input are made up, as no KDC can be found to ask.
    QProcessEnvironment missing;
    missing.insert(QStringLiteral("KRB5_CONFIG"), m_home.filePath(QStringLiteral("no-such-krb5.conf")));
    run = tavro({QStringLiteral("-kinit")}, QByteArrayLiteral("someone\nsecret\n"), missing);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("There was an error getting tickets!")));
}

TEST_F(CommandLine, TwelveRenewalsAtOnceAllSucceedAndLeaveAWholeCache)
{
    getRenewableTickets();
    // A few rounds: an unserialised store loses only some of the races.
    for (int round = 0; round < 3; ++round) {
        // All twelve are started before the first is waited for, so that they overlap; finishing
        // each one at once would leave nothing to race.
        std::vector<std::unique_ptr<QProcess>> renewals;
        for (int i = 0; i < 12; ++i)
            renewals.push_back(start({QStringLiteral("-renew")}));
        for (const std::unique_ptr<QProcess>& renewal : renewals) {
            const ProgramRun run = finish(*renewal);
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        }
        // Both the owner and the ticket-granting ticket must be there: a cache cut off or
        // overwritten half way would lack one of them or not be listed.
        EXPECT_TRUE(klist().contains(QStringLiteral("Default principal: ") + m_kdc.userPrincipal));
        EXPECT_TRUE(klist().contains(QStringLiteral("krbtgt/%1@%1").arg(m_kdc.realm)));
    }
    EXPECT_EQ(leftovers(m_krb5.directory()), QStringList());
}

enum class Operation { Renew, Import, GetTickets };

struct FullDiskCase
{
    // Becomes the end of the test's name, so it must be unique in the suite and consist of
    // letters, digits and underscores.
    const char* name;
    Operation operation;
    QString fixedMessage;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const FullDiskCase& c, std::ostream* out)
{
    *out << c.name;
}

class FullDisk : public CommandLine, public testing::WithParamInterface<FullDiskCase>
{
};

TEST_P(FullDisk, KeepsTheOldTicketsByteForByte)
{
    getRenewableTickets();
    // A good source for the import, so that the failing write is the one thing that can go wrong
    // in that case.
    const QString logon = QStringLiteral("FILE:") + m_krb5.directory() + QStringLiteral("/logon_cc");
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, logon));
    writeSetting(QStringLiteral("LogonSessionCache"), logon);
    const QByteArray before = contents(m_krb5.cachePath());
    // Without this, a cache that was missing before and after would pass the comparison at the
    // end.
    ASSERT_FALSE(before.isEmpty());

    // Room for the lock and the start of a cache file, not for a whole one.
    const rlim_t limit = 256;
    ProgramRun run;
    switch (GetParam().operation) {
    case Operation::Renew:
        // The limit counts for regular files and not for pipes, so the error messages still reach
        // the test in full.
        run = tavro({QStringLiteral("-renew")}, {}, {}, limit);
        break;
    case Operation::Import:
        run = tavro({QStringLiteral("-import")}, {}, {}, limit);
        break;
    case Operation::GetTickets:
        // Tickets are there already, so the name prompt offers one in brackets. Enter keeps it,
        // and the password is sent when its own prompt shows.
        run = tavroAnswering({QStringLiteral("-kinit")},
                             {{QStringLiteral("User name ["), QByteArrayLiteral("\n")},
                              {QStringLiteral("Password for "), (m_kdc.userPassword + QLatin1Char('\n')).toUtf8()}},
                             {}, limit);
        break;
    }
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(GetParam().fixedMessage)) << run.err.toStdString();
    // The text the C library gives for EFBIG, so the run failed at the size limit and not for
    // another reason.
    EXPECT_TRUE(run.err.contains(QStringLiteral(": File too large"))) << run.err.toStdString();
    EXPECT_EQ(contents(m_krb5.cachePath()), before);
    // The unfinished temporary file must be cleared away even though the write failed.
    EXPECT_EQ(leftovers(m_krb5.directory()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(CommandLine, FullDisk,
                         testing::Values(FullDiskCase{"Renew", Operation::Renew, kRenewError},
                                         FullDiskCase{"Import", Operation::Import, kImportError},
                                         FullDiskCase{"GetTickets", Operation::GetTickets, kGetError}),
                         [](const testing::TestParamInfo<FullDiskCase>& param) {
                             return std::string(param.param.name);
                         });

// What happens to the default cache while a renewal waits for the KDC's reply.
enum class Meanwhile { Destroy, GetForAnother };

class SlowKdc : public CommandLine, public testing::WithParamInterface<Meanwhile>
{
};

TEST_P(SlowKdc, WhatHappensWhileTheRenewalWaitsWins)
{
    getRenewableTickets();
    // Created before the renewal begins, so that nothing slow is left to do while the reply is
    // held.
    const QString other = TestKdc::uniquePrincipalName(QStringLiteral("meanwhile"));
    const QString otherPassword = m_kdc.addPrincipal(other);
    HoldingRelay relay(m_kdc.realm, m_kdc.kdcPort);
    QProcessEnvironment slow;
    // Given to the renewal alone: the destroy and the kinit below talk to the KDC directly and are
    // not held up.
    slow.insert(QStringLiteral("KRB5_CONFIG"), relay.krb5Config());
    const std::unique_ptr<QProcess> renewal = start({QStringLiteral("-renew")}, slow);
    // By now the renewal has read the old tickets and sent its request. Changing the cache earlier
    // would let it fail for want of tickets instead of reaching the check before storing.
    ASSERT_TRUE(relay.waitForHeldReply());

    QString reason;
    if (GetParam() == Meanwhile::Destroy) {
        const ProgramRun destroy = tavro({QStringLiteral("-destroy")});
        ASSERT_EQ(destroy.exitCode, 0) << destroy.err.toStdString();
        reason = QStringLiteral("the tickets in %1 were destroyed meanwhile").arg(m_krb5.cacheName());
    } else {
        ASSERT_TRUE(m_kdc.kinit(other, otherPassword, m_krb5.cacheName()));
        reason = QStringLiteral("%1 now holds the tickets of %2@%3").arg(m_krb5.cacheName(), other, m_kdc.realm);
    }
    // Taken before the reply is released, so it shows the cache as the other operation left it.
    // The finished renewal must not have changed a byte.
    const QByteArray after = contents(m_krb5.cachePath());
    relay.release();

    const ProgramRun run = finish(*renewal);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(
        kRenewError + QStringLiteral("The renewed tickets of %1 were not stored: %2").arg(m_kdc.userPrincipal, reason)))
        << run.err.toStdString();
    // Needed beside the comparison below, since contents() gives the same empty bytes for a
    // missing file as for an empty one.
    EXPECT_EQ(QFile::exists(m_krb5.cachePath()), GetParam() == Meanwhile::GetForAnother);
    EXPECT_EQ(contents(m_krb5.cachePath()), after);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, SlowKdc, testing::Values(Meanwhile::Destroy, Meanwhile::GetForAnother),
                         [](const testing::TestParamInfo<Meanwhile>& param) {
                             return std::string(param.param == Meanwhile::Destroy ? "Destroy" : "GetForAnother");
                         });

// Two names that lead to the same cache file, one used as the default cache and the other as the
// logon-session cache.
struct AliasCase
{
    const char* name;
    QString defaultCache; // "%1" is the test's directory
    QString logonCache;
};

void PrintTo(const AliasCase& c, std::ostream* out)
{
    *out << c.name;
}

class ImportAliases : public CommandLine, public testing::WithParamInterface<AliasCase>
{
};

TEST_P(ImportAliases, ImportingTheDefaultCacheUnderAnotherNameLeavesItIntact)
{
    const QString directory = m_krb5.directory();
    const QString defaultCache = GetParam().defaultCache.arg(directory);
    // Made for each case, since kinit needs the folder for the names that lead into the
    // collection.
    ASSERT_TRUE(QDir(directory).mkdir(QStringLiteral("collection")));
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, defaultCache));
    // A symbolic link can be made whether or not its target exists, so this also works in the
    // cases whose tickets are in the collection.
    ASSERT_TRUE(QFile::link(m_krb5.cachePath(), directory + QStringLiteral("/link")));
    // A new collection keeps its first cache in "tkt".
    const QString file = defaultCache.startsWith(QStringLiteral("DIR:")) ? directory + QStringLiteral("/collection/tkt")
                                                                         : defaultCache.mid(5);
    const QByteArray before = contents(file);
    ASSERT_FALSE(before.isEmpty());

    writeSetting(QStringLiteral("LogonSessionCache"), GetParam().logonCache.arg(directory));
    QProcessEnvironment env;
    // Set explicitly, because the case's default cache may be in the collection and not at the
    // fixture's usual path.
    env.insert(QStringLiteral("KRB5CCNAME"), defaultCache);
    const ProgramRun run = tavro({QStringLiteral("-import")}, {}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Source and target are one file here: an import that emptied its target before reading would
    // lose the tickets. Success with the same bytes is expected.
    EXPECT_EQ(contents(file), before);
    EXPECT_TRUE(m_kdc.klist(defaultCache).contains(QStringLiteral("krbtgt/%1@%1").arg(m_kdc.realm)));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ImportAliases,
    testing::Values(AliasCase{"DotInThePath", QStringLiteral("FILE:%1/ccache"), QStringLiteral("FILE:%1/./ccache")},
                    AliasCase{"DoubleSlash", QStringLiteral("FILE:%1/ccache"), QStringLiteral("FILE:%1//ccache")},
                    AliasCase{"SymbolicLink", QStringLiteral("FILE:%1/ccache"), QStringLiteral("FILE:%1/link")},
                    AliasCase{"FileOfTheCollection", QStringLiteral("DIR:%1/collection"),
                              QStringLiteral("FILE:%1/collection/tkt")},
                    AliasCase{"CollectionOfTheFile", QStringLiteral("FILE:%1/collection/tkt"),
                              QStringLiteral("DIR:%1/collection")}),
    [](const testing::TestParamInfo<AliasCase>& param) { return std::string(param.param.name); });

struct FifoCase
{
    const char* name;
    const char* option;
    bool logonSessionCache; ///< the FIFO is the logon-session cache, else the default cache
    QString fixedMessage;
};

void PrintTo(const FifoCase& c, std::ostream* out)
{
    *out << c.name;
}

class Fifos : public CommandLine, public testing::WithParamInterface<FifoCase>
{
};

// Opening a FIFO usually blocks until another process opens the other end, and nobody does that
// here. A program that simply opened it would hang until finish() kills it, so the run has to end
// by itself with a message.
TEST_P(Fifos, AreRefusedNeverWaitedOn)
{
    const QString fifo = m_krb5.directory() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcessEnvironment env;
    if (GetParam().logonSessionCache) {
        writeSetting(QStringLiteral("LogonSessionCache"), QStringLiteral("FILE:") + fifo);
    } else {
        // A good logon-session cache, so the import case can fail only because its target is the
        // FIFO.
        const QString logon = QStringLiteral("FILE:") + m_krb5.directory() + QStringLiteral("/logon_cc");
        ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, logon));
        writeSetting(QStringLiteral("LogonSessionCache"), logon);
        env.insert(QStringLiteral("KRB5CCNAME"), QStringLiteral("FILE:") + fifo);
    }
    // All options get the same input, though just the case that gets tickets has a use for a name
    // and password.
    const ProgramRun run =
        tavro({QLatin1String(GetParam().option)},
              (m_kdc.userPrincipal + QLatin1Char('\n') + m_kdc.userPassword + QLatin1Char('\n')).toUtf8(), env);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(GetParam().fixedMessage)) << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("FILE:%1 is a FIFO, not a regular file: Tavro leaves it alone.").arg(fifo)))
        << run.err.toStdString();
    struct stat info;
    // The FIFO must still be there and still be a FIFO: even "-destroy" may not remove it, and no
    // operation may put a regular file in its place.
    EXPECT_TRUE(::stat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Fifos,
                         testing::Values(FifoCase{"RenewFromIt", "-renew", false, kRenewError},
                                         FifoCase{"GetTicketsIntoIt", "-kinit", false, kGetError},
                                         FifoCase{"ImportIntoIt", "-import", false, kImportError},
                                         FifoCase{"DestroyIt", "-destroy", false, kDestroyError},
                                         FifoCase{"ImportFromIt", "-import", true, kNotImportable}),
                         [](const testing::TestParamInfo<FifoCase>& param) { return std::string(param.param.name); });

// Which tickets the default cache gets before the program runs.
enum class Tickets { None, Renewable, NotRenewable };

struct ReasonCase
{
    const char* name;
    const char* option;
    QString defaultCache; ///< empty: the test's own; "%1" is the test's directory
    QString logonCache;   ///< empty: none set
    Tickets tickets;      ///< in the default cache
    QString fixedMessage;
    QString reason; ///< "%1" is the test's directory, "%2" the user principal
};

void PrintTo(const ReasonCase& c, std::ostream* out)
{
    *out << c.name;
}

class ErrorReasons : public CommandLine, public testing::WithParamInterface<ReasonCase>
{
};

TEST_P(ErrorReasons, TheLibrarysReasonFollowsTheProgramsMessage)
{
    const ReasonCase& c = GetParam();
    const QString directory = m_krb5.directory();
    // Whatever runs on this machine, KCM: finds no server here.
    QFile shared(m_kdc.krb5Config);
    ASSERT_TRUE(shared.open(QIODevice::ReadOnly));
    QByteArray config = shared.readAll();
    // Relies on the shared configuration having this exact section line. The copy names a socket
    // that does not exist in the test's own folder, so the "No KCM server found" cases do not
    // depend on the machine.
    config.replace("[libdefaults]\n", "[libdefaults]\n    kcm_socket = " + QFile::encodeName(directory) + "/no-kcm\n");
    const QString configPath = directory + QStringLiteral("/krb5.conf");
    // writeFile() answers with an error text, so an empty string is success.
    ASSERT_EQ(tavro::test::writeFile(configPath, config), QString());

    ASSERT_TRUE(QDir(directory).mkdir(QStringLiteral("directory")));
    krb5_context context = nullptr;
    ASSERT_EQ(krb5_init_context(&context), 0);
    const krb5_timestamp now = static_cast<krb5_timestamp>(std::time(nullptr));
    // Written by hand because the ticket has to be expired already: its last time lies 3600
    // seconds back and the others 7200.
    const krb5_error_code written = tavro::test::writeSyntheticCache(
        context, QStringLiteral("FILE:%1/expired").arg(directory), m_kdc.userPrincipal,
        {tavro::test::syntheticCredential(QStringLiteral("krbtgt/%1@%1").arg(m_kdc.realm), now - 7200, now - 7200,
                                          now - 3600)},
        true);
    krb5_free_context(context);
    // Checked after the context is freed, so a failed assertion does not leave the context behind.
    ASSERT_EQ(written, 0);
    if (c.tickets == Tickets::Renewable) {
        getRenewableTickets();
    } else if (c.tickets == Tickets::NotRenewable) {
        // Well inside the KDC's longest lifetime: a request for the longest itself may come back renewable
        // (renewable-ok) when the KDC's clock has moved on by a second since the request was made.
        ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName(),
                                {QStringLiteral("-l"), QStringLiteral("1h")}));
    }
    if (!c.logonCache.isEmpty())
        writeSetting(QStringLiteral("LogonSessionCache"), c.logonCache.arg(directory));

    QProcessEnvironment env;
    env.insert(QStringLiteral("KRB5_CONFIG"), configPath);
    if (!c.defaultCache.isEmpty())
        env.insert(QStringLiteral("KRB5CCNAME"), c.defaultCache.arg(directory));
    const ProgramRun run = tavro({QLatin1String(c.option)}, {}, env);
    EXPECT_EQ(run.exitCode, 1);
    QString reason = c.reason;
    // Replaced by name, as arg() fills the lowest placeholder it finds: in "The tickets of %2 are
    // not renewable." it would put the directory where the principal belongs.
    reason.replace(QStringLiteral("%1"), directory).replace(QStringLiteral("%2"), m_kdc.userPrincipal);
    // The fixed message ends in a newline, so this also checks that the reason follows directly on
    // the next line. Text after the reason is allowed, which is why a reason can stop at "expired
    // at " and leave out the time.
    EXPECT_TRUE(run.err.contains(c.fixedMessage + reason)) << run.err.toStdString();
}

// The two values after the option are the default cache and the logon-session cache, and `{}`
// leaves one unset. Cases with Tickets::None on the test's own cache expect its file to be
// missing, which the library's reason then says.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ErrorReasons,
    testing::Values(
        ReasonCase{"NoLogonSessionCacheSet",
                   "-import",
                   {},
                   {},
                   Tickets::Renewable,
                   kNotImportable,
                   QStringLiteral("No logon-session cache is set (the setting \"LogonSessionCache\").")},
        ReasonCase{"LogonSessionServerNotRunning",
                   "-import",
                   {},
                   QStringLiteral("KCM:"),
                   Tickets::Renewable,
                   kNotImportable,
                   QStringLiteral("The logon-session cache KCM: cannot be opened: No KCM server found")},
        ReasonCase{"LogonSessionExpired",
                   "-import",
                   {},
                   QStringLiteral("FILE:%1/expired"),
                   Tickets::Renewable,
                   kNotImportable,
                   QStringLiteral("The ticket-granting ticket of %2 in the logon-session cache FILE:%1/expired "
                                  "expired at ")},
        ReasonCase{"CacheIsADirectory",
                   "-renew",
                   QStringLiteral("FILE:%1/directory"),
                   {},
                   Tickets::None,
                   kRenewError,
                   QStringLiteral("The credentials cache FILE:%1/directory is a directory, not a regular file")},
        ReasonCase{"KcmWithoutServerRenew",
                   "-renew",
                   QStringLiteral("KCM:"),
                   {},
                   Tickets::None,
                   kRenewError,
                   QStringLiteral("The credentials cache KCM: cannot be opened: No KCM server found")},
        ReasonCase{"KcmWithoutServerDestroy",
                   "-destroy",
                   QStringLiteral("KCM:"),
                   {},
                   Tickets::None,
                   kDestroyError,
                   QStringLiteral("The credentials cache KCM: cannot be opened: No KCM server found")},
        ReasonCase{"NotRenewable",
                   "-renew",
                   {},
                   {},
                   Tickets::NotRenewable,
                   kRenewError,
                   QStringLiteral("The tickets of %2 are not renewable.\n")},
        ReasonCase{"NothingToRenew",
                   "-renew",
                   {},
                   {},
                   Tickets::None,
                   kRenewError,
                   QStringLiteral("There are no tickets to renew: No credentials cache found (filename: %1/ccache)")},
        ReasonCase{"NothingToDestroy",
                   "-destroy",
                   {},
                   {},
                   Tickets::None,
                   kDestroyError,
                   QStringLiteral("The tickets in FILE:%1/ccache cannot be destroyed: No credentials cache found")}),
    [](const testing::TestParamInfo<ReasonCase>& param) { return std::string(param.param.name); });

} // namespace
