// SPDX-License-Identifier: GPL-2.0-or-later
// The dialogs without a display: the loaded library asks on the terminal, here a pipe.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <pwd.h>
#include <unistd.h>

using namespace tavro::test;

namespace {

// Starts a separate client program that loads the library, feeds it typed answers through a pipe,
// and compares its prompts, its error text and the request's result with what is expected. Most
// tests first create a principal in the shared test KDC, then call run() with a request and one
// line of input per prompt. The child is given no cache name, so the environment it inherits from
// the fixture has to lead it to the cache that the tests inspect afterwards. Password changes are
// verified by a fresh kinit against the KDC.
struct Outcome
{
    // Stays at -99 when the program prints no result line, so a crash or an early exit matches
    // neither the 1 nor the -1 that the tests expect.
    int result = -99;
    QString out;
    QString err;
};

class TerminalRequests : public testing::Test
{
protected:
    /// Runs the stand-in program with `input` on its standard input and no display in its environment.
    Outcome run(const QStringList& arguments, const QString& input)
    {
        const QString build = qEnvironmentVariable("TAVRO_BUILD_DIR");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this, tests started from a desktop session would hand its display on to the
        // child, and the library could open dialogs instead of asking on the terminal.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(build + QStringLiteral("/bin/tavro-helper-terminal-client"),
                      QStringList{build + QStringLiteral("/lib/tavro/libtavrow64.so")} + arguments);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // failure the method goes on and returns an Outcome whose result is still -99.
        EXPECT_TRUE(process.waitForStarted());
        process.write(input.toUtf8());
        // Signals end of input. A child that asks more questions than there are answers then fails
        // at once instead of waiting for the time limit below.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        Outcome result;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        // The last match counts, in case earlier output holds the same text. The marker is 8
        // characters long with its newline, so "\nresult -1\n" leaves "-1\n", which is trimmed and
        // read as -1.
        const qsizetype at = result.out.lastIndexOf(QStringLiteral("\nresult "));
        if (at >= 0)
            result.result = result.out.mid(at + 8).trimmed().toInt();
        return result;
    }

    QString principal(const QString& name) const { return name + QLatin1Char('@') + m_kdc.realm; }

    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
};

TEST_F(TerminalRequests, TheSameAnswersFitWhetherTheRequestNamesSomeoneOrNot)
{
    // A password never lands at the user-name prompt: the user name is asked every time, and Enter keeps
    // the name offered.
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("ttyuser"));
    const QString password = m_kdc.addPrincipal(name);
    const QString answers = name + QLatin1Char('\n') + password + QLatin1Char('\n');
    // The first two cases type the name out, over a different offer and over the same one; the
    // third sends an empty line and keeps the offer.
    const struct
    {
        QStringList arguments;
        QString input;
        QString offered;
    } cases[] = {
        {{QStringLiteral("kinit"), QStringLiteral("core")},
         answers,
         QString::fromLocal8Bit(getpwuid(getuid())->pw_name)},
        {{QStringLiteral("kinit"), QStringLiteral("core"), name}, answers, name},
        // No application object at all this time.
        {{QStringLiteral("kinit"), QStringLiteral("none"), name},
         QLatin1Char('\n') + password + QLatin1Char('\n'),
         name},
    };
    for (const auto& c : cases) {
        // Tickets left by the previous case would otherwise satisfy the klist check even if this
        // request stored nothing.
        QFile::remove(m_krb5.cachePath());
        const Outcome result = run(c.arguments, c.input);
        EXPECT_EQ(result.result, 1) << c.arguments.join(QLatin1Char(' ')).toStdString() << result.err.toStdString();
        // The prompts follow each other without a line break because the answers come from a pipe
        // and are not echoed.
        EXPECT_TRUE(
            result.out.startsWith(QStringLiteral("User name [%1]: Password for %2: ").arg(c.offered, principal(name))))
            << result.out.toStdString();
        EXPECT_FALSE(result.out.contains(password));
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        EXPECT_TRUE(m_kdc.klist(m_krb5.cacheName()).contains(QStringLiteral("Default principal: ") + principal(name)));
    }
}

TEST_F(TerminalRequests, AnEscapedAtSignBelongsToTheName)
{
    // The name "enterprise@example.org" in the test realm; the realm comes with the request and stays as it is.
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("ttyesc")) + QStringLiteral("\\@example.org");
    // Registered with its realm, unlike in the other tests: the escaped @ is part of the name, and
    // the unescaped one that principal() appends starts the realm.
    const QString password = m_kdc.addPrincipal(principal(name));
    const Outcome result = run({QStringLiteral("kinit"), QStringLiteral("core"), name, m_kdc.realm},
                               QLatin1Char('\n') + password + QLatin1Char('\n'));
    EXPECT_EQ(result.result, 1) << result.err.toStdString();
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("User name [%1]: Password for %2: ").arg(name, principal(name))))
        << result.out.toStdString();
    EXPECT_TRUE(m_kdc.klist(m_krb5.cacheName()).contains(QStringLiteral("Default principal: ") + principal(name)));
}

// The empty first line accepts the offered name, so "wrong" is what reaches the password prompt.
TEST_F(TerminalRequests, WrongPasswordIsReportedOnStandardError)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("ttywrong"));
    m_kdc.addPrincipal(name);
    const Outcome result = run({QStringLiteral("kinit"), QStringLiteral("core"), name}, QStringLiteral("\nwrong\n"));
    EXPECT_EQ(result.result, -1);
    EXPECT_EQ(result.err, QStringLiteral("Tavro: Could not get tickets for %1: Password incorrect (Decrypt integrity "
                                         "check failed)\n")
                              .arg(principal(name)));
    // A refused request must not leave a cache behind.
    EXPECT_TRUE(m_kdc.klist(m_krb5.cacheName()).isEmpty());
}

// End of input is not the same as Enter: an empty line keeps the offered name, while a closed
// input fails the request.
TEST_F(TerminalRequests, NoInputIsAFailure)
{
    const Outcome result = run({QStringLiteral("kinit"), QStringLiteral("core")}, QString());
    EXPECT_EQ(result.result, -1);
    EXPECT_EQ(result.err, QStringLiteral("Tavro: No user name given.\n"));
}

TEST_F(TerminalRequests, ChangesThePassword)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("ttychpw"));
    const QString old = m_kdc.addPrincipal(name);
    waitForTheNextSecond();
    // The new password contains the old one, so the check that the output lacks the old password
    // would also catch an echo of the new one.
    const QString fresh = QStringLiteral("Terminal-") + old;
    const Outcome result =
        run({QStringLiteral("changepw"), QStringLiteral("core"), name, m_kdc.realm},
            QLatin1Char('\n') + old + QLatin1Char('\n') + fresh + QLatin1Char('\n') + fresh + QLatin1Char('\n'));
    EXPECT_EQ(result.result, 1) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("Old password for %1: ").arg(principal(name))));
    EXPECT_TRUE(result.out.contains(QStringLiteral("New password: ")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("New password (again): ")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("Your password has been changed. Success\n")));
    EXPECT_FALSE(result.out.contains(old));
    EXPECT_FALSE(result.out.contains(fresh));
    // A second environment with its own cache shows that the KDC itself accepts the new password,
    // whatever the client left in the first cache.
    KerberosEnvironment other(m_kdc);
    EXPECT_TRUE(m_kdc.kinit(name, fresh, other.cacheName()));
}

TEST_F(TerminalRequests, NewPasswordsMustMatch)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("ttymismatch"));
    const QString old = m_kdc.addPrincipal(name);
    const Outcome result = run({QStringLiteral("changepw"), QStringLiteral("none"), name},
                               QLatin1Char('\n') + old + QStringLiteral("\nfirst-new-one\nsecond-new-one\n"));
    EXPECT_EQ(result.result, -1);
    EXPECT_EQ(result.err, QStringLiteral("Tavro: The new passwords do not match.\n"));
    KerberosEnvironment other(m_kdc);
    // The old password still works, so the mismatch was caught before anything changed at the KDC.
    EXPECT_TRUE(m_kdc.kinit(name, old, other.cacheName()));
}

} // namespace
