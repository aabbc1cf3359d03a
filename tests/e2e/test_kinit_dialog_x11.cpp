// SPDX-License-Identifier: GPL-2.0-or-later
// tavro -kinit on a real X display (Xvfb): the password dialog appears, is typed into like a user would, and
// the tickets land in the cache.
#include "tests/e2e/X11Session.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using tavro::test::KerberosEnvironment;
using tavro::test::TestKdc;
using tavro::test::visibleWindow;
using tavro::test::waitWhileRunning;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

TEST(KinitDialogOnX11, GetsTicketsThroughTheDialog)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("x11"));
    const QString password = kdc.addPrincipal(name);
    // Existing tickets prefill the dialog with the user and realm, so the password field has the focus.
    ASSERT_TRUE(kdc.kinit(name, password, krb5.cacheName()));
    const QString before = kdc.klist(krb5.cacheName());
    QThread::sleep(1); // the new tickets must carry other times than the old ones

    Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().isEmpty()) << "Xvfb did not start";
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), xvfb.display());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    QProcess tavro;
    tavro.setProcessEnvironment(env);
    tavro.start(qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/bin/tavro"), {QStringLiteral("-kinit")});
    ASSERT_TRUE(tavro.waitForStarted());

    // Wait for the dialog to be on the screen and to hold the keyboard focus, as a user would: for as long as
    // the program runs (a loaded machine may take its time; the test's own time limit ends a hang).
    const QString display = xvfb.display();
    QString window;
    const bool appeared = waitWhileRunning(tavro, [&] {
        window = visibleWindow(display, QStringLiteral("^Initialize Ticket$"));
        return !window.isEmpty();
    });
    ASSERT_TRUE(appeared) << "the dialog did not appear; the program ended with " << tavro.exitCode() << ":\n"
                          << tavro.readAllStandardError().toStdString();
    const bool focused = waitWhileRunning(tavro, [&] {
        xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        return xdotool(display, {QStringLiteral("getwindowfocus")}) == window;
    });
    ASSERT_TRUE(focused) << "the dialog did not take the keyboard focus";
    xdotool(display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password});
    xdotool(display, {QStringLiteral("key"), QStringLiteral("Return")});

    if (!tavro.waitForFinished(-1)) {
        // Keep what the screen showed, for whoever reads the failure.
        const QString shot = qEnvironmentVariable("TAVRO_BUILD_DIR") + QStringLiteral("/kinit-dialog-x11-failure.png");
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-display"), display, QStringLiteral("-window"),
                                                     QStringLiteral("root"), shot});
        FAIL() << "the dialog did not close; the screen is in " << shot.toStdString();
    }
    EXPECT_EQ(tavro.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tavro.exitCode(), 0) << tavro.readAllStandardError().constData();
    const QString after = kdc.klist(krb5.cacheName());
    EXPECT_TRUE(after.contains(QStringLiteral("Default principal: %1@%2").arg(name, kdc.realm)));
    EXPECT_NE(before, after);
}

} // namespace
