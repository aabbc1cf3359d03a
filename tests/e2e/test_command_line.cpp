// SPDX-License-Identifier: GPL-2.0-or-later
// The real program's one-shot operations, run without a display against the test KDC.
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <krb5/krb5.h>

#include <optional>
#include <string>

using tavro::test::KerberosEnvironment;
using tavro::test::TestKdc;

namespace {

const QString kUsage = QStringLiteral("Tavro Error: '-kinit' or '-i' to perform ticket initialization (and exit)\n"
                                      "'-renew' or '-r' to perform ticket renewal (and exit)\n"
                                      "'-destroy' or '-d' to perform ticket destruction (and exit)\n"
                                      "'-autoinit' or '-a' to perform automatic ticket initialization\n"
                                      "'-ms2vexa' or '-import' or '-m' to perform ticket importation (and exit)\n");

struct ProgramRun
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

class CommandLine : public testing::Test
{
protected:
    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
    QTemporaryDir m_home;
    QStringList m_unset;

    ProgramRun tavro(const QStringList& arguments, const QByteArray& input = {},
                     const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display: the program answers on the terminal.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        for (const QString& name : m_unset)
            env.remove(name);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/bin/tavro"), arguments);
        EXPECT_TRUE(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(120000));
        ProgramRun run;
        run.crashed = process.exitStatus() == QProcess::CrashExit;
        run.exitCode = process.exitCode();
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    QString klist() const { return m_kdc.klist(m_krb5.cacheName()); }

    /// Seconds from the start to the end of the ticket-granting ticket in the cache.
    std::optional<uint32_t> ticketGrantingLifetime() const
    {
        krb5_context context = nullptr;
        if (krb5_init_context(&context) != 0)
            return std::nullopt;
        std::optional<uint32_t> lifetime;
        krb5_ccache cache = nullptr;
        krb5_cc_cursor cursor = nullptr;
        if (krb5_cc_resolve(context, m_krb5.cacheName().toUtf8().constData(), &cache) == 0 &&
            krb5_cc_start_seq_get(context, cache, &cursor) == 0) {
            krb5_creds creds;
            while (!lifetime && krb5_cc_next_cred(context, cache, &cursor, &creds) == 0) {
                if (krb5_is_config_principal(context, creds.server) == 0 && creds.server->length == 2 &&
                    std::string(creds.server->data[0].data, creds.server->data[0].length) == "krbtgt")
                    lifetime =
                        static_cast<uint32_t>(creds.times.endtime) -
                        static_cast<uint32_t>(creds.times.starttime ? creds.times.starttime : creds.times.authtime);
                krb5_free_cred_contents(context, &creds);
            }
            krb5_cc_end_seq_get(context, cache, &cursor);
        }
        if (cache)
            krb5_cc_close(context, cache);
        krb5_free_context(context);
        return lifetime;
    }

    /// An X display number that no server on this machine has taken.
    static QString unusedDisplay()
    {
        for (int number = 4000;; ++number) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                return QStringLiteral(":%1").arg(number);
        }
    }

    void writeSetting(const QString& name, const QString& value)
    {
        writeStore(QStringLiteral("Tavro32.conf"), QStringLiteral("[Settings]\n\"%1\"=\"%2\"\n").arg(name, value));
    }

    void writeStore(const QString& file, const QString& text)
    {
        QDir().mkpath(m_home.filePath(QStringLiteral(".config/Vexa")));
        QFile store(m_home.filePath(QStringLiteral(".config/Vexa/")) + file);
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(text.toUtf8());
    }
};

TEST_F(CommandLine, UnknownArgumentsShowTheUsage)
{
    for (const char* argument : {"-x", "kinit", "/bogus"}) {
        const ProgramRun run = tavro({QLatin1String(argument)});
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 1) << argument;
        EXPECT_EQ(run.err, kUsage) << argument;
    }
}

TEST_F(CommandLine, GetTicketsOnTheTerminal)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("cli"));
    const QString password = m_kdc.addPrincipal(name);
    const QByteArray answers = (name + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8();
    const ProgramRun run = tavro({QStringLiteral("-Kinit")}, answers);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(password));
    EXPECT_FALSE(run.err.contains(password));
    EXPECT_TRUE(klist().contains(QStringLiteral("Default principal: %1@%2").arg(name, m_kdc.realm)));

    // With tickets there, the same answers still fit; their name is offered, and Enter keeps it.
    for (const QByteArray& input : {answers, (QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8()}) {
        const ProgramRun again = tavro({QStringLiteral("/i")}, input);
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_TRUE(again.out.startsWith(QStringLiteral("User name [%1]: Password for %1@%2: ").arg(name, m_kdc.realm)))
            << again.out.toStdString();
    }
}

TEST_F(CommandLine, TicketsOfANameWithAnAtSignOfItsOwnAreGotAgain)
{
    // The tickets at hand belong to "…@example.org" in the test realm; the name offered is all of it before
    // the realm, and the realm is used as it stands.
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("cliesc")) + QStringLiteral("\\@example.org");
    const QString principal = name + QLatin1Char('@') + m_kdc.realm;
    const QString password = m_kdc.addPrincipal(principal);
    ASSERT_TRUE(m_kdc.kinit(principal, password, m_krb5.cacheName()));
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
    writeStore(QStringLiteral("TicketHelper.conf"), QStringLiteral("[Defaults]\n\"life_max\"=dword:00000078\n"));
    QProcessEnvironment lifetime;
    lifetime.insert(QStringLiteral("LIFETIME"), QStringLiteral("4294967295"));
    const ProgramRun run =
        tavro({QStringLiteral("-kinit")}, (name + QLatin1Char('\n') + password + QLatin1Char('\n')).toUtf8(), lifetime);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("Tavro: The ticket lifetime of 4294967295 minutes is outside the allowed 5 to "
                                      "120 minutes; asking for 120.\n"));
    const std::optional<uint32_t> seconds = ticketGrantingLifetime();
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, 120 * 60, 2);
}

TEST_F(CommandLine, OperationsAnswerOnTheTerminalWhereNoWindowCanShow)
{
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName(),
                            {QStringLiteral("-r"), QStringLiteral("7d")}));
    const QString missingDisplay = unusedDisplay();
    const QString xcb = QStringLiteral("xcb");
    const QString renewError = QStringLiteral("Error: There was an error renewing tickets!\n");
    const QString destroyError = QStringLiteral("Error: There was an error destroying tickets!\n");
    // In this order: renewals of the tickets there, their destruction, then nothing left.
    const struct
    {
        QString platform;
        QString display; // empty: none set
        const char* argument;
        int exitCode;
        QString error; // the end of standard error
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
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), c.platform);
        if (!c.display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), c.display);
        const ProgramRun run = tavro({QLatin1String(c.argument)}, {}, env);
        const std::string where =
            (c.platform + QLatin1Char(' ') + c.display + QLatin1Char(' ') + QLatin1String(c.argument)).toStdString();
        EXPECT_FALSE(run.crashed) << where;
        EXPECT_EQ(run.exitCode, c.exitCode) << where << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(c.error)) << where << ": " << run.err.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << where << ": " << run.err.toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(m_krb5.cachePath()));
}

TEST_F(CommandLine, WrongPasswordIsAnError)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("cliwrong"));
    m_kdc.addPrincipal(name);
    const ProgramRun run = tavro({QStringLiteral("-kinit")}, (name + QStringLiteral("\nnot-the-password\n")).toUtf8());
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Error: There was an error getting tickets!")))
        << run.err.toStdString();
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
    EXPECT_NE(before, after);

    run = tavro({QStringLiteral("-d")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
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
    ProgramRun run = tavro({QStringLiteral("-import")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("Error: The Microsoft Logon Session does not support importing Ticket Getting Tickets!")));

    const QString logon = QStringLiteral("FILE:") + m_home.filePath(QStringLiteral("logon_cc"));
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, logon));
    writeSetting(QStringLiteral("LogonSessionCache"), logon);
    run = tavro({QStringLiteral("-ms2vexa")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(klist().contains(QStringLiteral("Default principal: ") + m_kdc.userPrincipal));
    EXPECT_TRUE(klist().contains(QStringLiteral("krbtgt/")));
}

TEST_F(CommandLine, StoredFileLocationsReachKerberos)
{
    // Without KRB5_CONFIG and KRB5CCNAME the program hands MIT Kerberos the locations the user stored.
    const QString cache = m_home.filePath(QStringLiteral("stored_cc"));
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, QStringLiteral("FILE:") + cache,
                            {QStringLiteral("-r"), QStringLiteral("7d")}));
    writeStore(QStringLiteral("Kerberos5.conf"),
               QStringLiteral("\"config\"=\"%1\"\n\"ccname\"=\"FILE:%2\"\n").arg(m_kdc.krb5Config, cache));
    m_unset = {QStringLiteral("KRB5_CONFIG"), QStringLiteral("KRB5CCNAME")};
    ProgramRun run = tavro({QStringLiteral("-renew")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    run = tavro({QStringLiteral("-destroy")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(cache));
}

TEST_F(CommandLine, SettingsLockedByAnotherProcessStopNoReader)
{
    ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName(),
                            {QStringLiteral("-r"), QStringLiteral("7d")}));
    writeSetting(QStringLiteral("TIMEHOST"), QStringLiteral("time.example.test"));
    // Another process holds the write lock of every settings file until its standard input closes.
    QStringList arguments;
    for (const char* name : {"Tavro32", "TicketHelper", "Kerberos5", "Kerberos4"})
        arguments << QStringLiteral("--exclusive")
                  << m_home.filePath(QStringLiteral(".config/Vexa/.%1.conf.lock").arg(QLatin1String(name)))
                  << QStringLiteral("flock");
    arguments.removeLast();
    arguments << QStringLiteral("sh") << QStringLiteral("-c") << QStringLiteral("echo locked; exec cat");
    QProcess holder;
    holder.start(QStringLiteral("flock"), arguments);
    ASSERT_TRUE(holder.waitForStarted());
    while (!holder.canReadLine() && holder.state() == QProcess::Running)
        holder.waitForReadyRead(-1);
    ASSERT_EQ(holder.readLine(), QByteArray("locked\n"));

    const ProgramRun run = tavro({QStringLiteral("-renew")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(klist().contains(m_kdc.userPrincipal));
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(-1));
}

TEST_F(CommandLine, BrokenCacheAndConfigurationGiveMessagesNotCrashes)
{
    QFile cache(m_krb5.cachePath());
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write("this is not a credentials cache");
    cache.close();
    ProgramRun run = tavro({QStringLiteral("-renew")});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("There was an error renewing tickets!")));

    QProcessEnvironment missing;
    missing.insert(QStringLiteral("KRB5_CONFIG"), m_home.filePath(QStringLiteral("no-such-krb5.conf")));
    run = tavro({QStringLiteral("-kinit")}, QByteArrayLiteral("someone\nsecret\n"), missing);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("There was an error getting tickets!")));
}

} // namespace
