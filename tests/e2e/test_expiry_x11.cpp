// SPDX-License-Identifier: GPL-2.0-or-later
// The expiry monitor in the real program against the test KDC: renewable tickets in their last twenty minutes
// are renewed automatically, once, and tickets running out bring the warning box, which closes by itself.
#include "tests/e2e/X11Session.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

using tavro::test::buildFile;
using tavro::test::KerberosEnvironment;
using tavro::test::screenshot;
using tavro::test::TestKdc;
using tavro::test::visibleWindow;
using tavro::test::waitWhileRunning;
using tavro::test::Xvfb;

namespace {

/// Ticket-granting requests the KDC logged for a principal: its renewals (its first tickets are an AS request).
int renewalsLogged(const TestKdc& kdc, const QString& principal)
{
    QFile log(kdc.directory + QStringLiteral("/krb5kdc.log"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted = ", " + principal.toUtf8() + " for krbtgt/";
    int count = 0;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line.contains("TGS_REQ") && line.contains("ISSUE") && line.contains(wanted))
            ++count;
    }
    return count;
}

/// The real program on a display of its own, with a home and runtime directory of its own.
class ProgramOnDisplay
{
public:
    explicit ProgramOnDisplay(const QString& display)
    {
        m_runtime = m_home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(m_runtime);
        ::chmod(QFile::encodeName(m_runtime).constData(), 0700);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // No sound server to reach: the alarm stays silent.
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        m_process.setProcessEnvironment(env);
        // What the program says goes with the test's own output, for whoever reads a failure.
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(buildFile(QStringLiteral("bin/tavro")), {});
        m_process.waitForStarted();
    }
    ~ProgramOnDisplay()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(-1))
                m_process.kill();
        }
    }
    QProcess& process() { return m_process; }

private:
    QTemporaryDir m_home;
    QString m_runtime;
    QProcess m_process;
};

TEST(ExpiryOnX11, RenewableTicketsAreRenewedOnceThenTheWarningClosesByItself)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("autorenew"));
    const QString password = kdc.addPrincipal(name, {QStringLiteral("-maxrenewlife"), QStringLiteral("1d")});
    const QString principal = name + QLatin1Char('@') + kdc.realm;
    // Less than twenty minutes left, renewable for hours: the first tick renews them. A renewal keeps the
    // lifetime, so the renewed tickets are still in their last twenty minutes: they must not be renewed again.
    ASSERT_TRUE(kdc.kinit(name, password, krb5.cacheName(),
                          {QStringLiteral("-l"), QStringLiteral("950s"), QStringLiteral("-r"), QStringLiteral("5h")}));
    const QString before = kdc.klist(krb5.cacheName());
    ASSERT_EQ(renewalsLogged(kdc, principal), 0);

    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
    ProgramOnDisplay tavro(xvfb.display());
    ASSERT_TRUE(waitWhileRunning(tavro.process(), [&] { return renewalsLogged(kdc, principal) >= 1; }))
        << "no automatic renewal";
    ASSERT_TRUE(waitWhileRunning(tavro.process(), [&] { return kdc.klist(krb5.cacheName()) != before; }));

    // Fifty seconds on they leave the renewal band with less than fifteen minutes left: the warning comes.
    QString box;
    ASSERT_TRUE(waitWhileRunning(tavro.process(), [&] {
        return !(box = visibleWindow(xvfb.display(), QStringLiteral("^Tavro Warning$"))).isEmpty();
    })) << "no warning";
    screenshot(xvfb.display(), buildFile(QStringLiteral("expiry-warning.png")));
    EXPECT_EQ(renewalsLogged(kdc, principal), 1) << "renewed again in the renewal band";
    // Nobody presses OK: the box goes by itself.
    ASSERT_TRUE(waitWhileRunning(
        tavro.process(), [&] { return visibleWindow(xvfb.display(), QStringLiteral("^Tavro Warning$")).isEmpty(); }));
    EXPECT_EQ(tavro.process().state(), QProcess::Running);
    EXPECT_EQ(renewalsLogged(kdc, principal), 1);
}

TEST(ExpiryOnX11, TicketsThatCannotBeRenewedBringTheFifteenMinuteWarning)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("lastminutes"));
    const QString password = kdc.addPrincipal(name, {QStringLiteral("-maxrenewlife"), QStringLiteral("0")});
    const QString principal = name + QLatin1Char('@') + kdc.realm;
    ASSERT_TRUE(kdc.kinit(name, password, krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("14m")}));

    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
    ProgramOnDisplay tavro(xvfb.display());
    ASSERT_TRUE(waitWhileRunning(tavro.process(), [&] {
        return !visibleWindow(xvfb.display(), QStringLiteral("^Tavro Warning$")).isEmpty();
    })) << "no warning";
    ASSERT_TRUE(waitWhileRunning(
        tavro.process(), [&] { return visibleWindow(xvfb.display(), QStringLiteral("^Tavro Warning$")).isEmpty(); }));
    EXPECT_EQ(tavro.process().state(), QProcess::Running);
    EXPECT_EQ(renewalsLogged(kdc, principal), 0);
}

} // namespace
