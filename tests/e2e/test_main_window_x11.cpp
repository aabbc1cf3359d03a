// SPDX-License-Identifier: GPL-2.0-or-later
// The real program on an X display with a window manager and a tray: the main window shows the tickets of the
// test KDC in large and small icons, minimising hides it into the tray, a second start brings it back and ends,
// and File/Exit ends the program with its placement kept.
#include "tests/e2e/X11Session.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using tavro::test::buildFile;
using tavro::test::DisplayClient;
using tavro::test::KerberosEnvironment;
using tavro::test::programOnDisplay;
using tavro::test::screenshot;
using tavro::test::TestKdc;
using tavro::test::visibleWindow;
using tavro::test::waitWhileRunning;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

TEST(MainWindowOnX11, ShowsTheTicketsHidesIntoTheTrayAndHandsASecondStartOver)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    ASSERT_TRUE(
        kdc.kinit(kdc.userPrincipal, kdc.userPassword, krb5.cacheName(), {QStringLiteral("-r"), QStringLiteral("2d")}));

    Xvfb xvfb;
    const QString display = xvfb.display();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    DisplayClient windowManager(display, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    DisplayClient tray(display, QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                        QStringLiteral("--height"), QStringLiteral("24")});
    ASSERT_TRUE(windowManager.running() && tray.running());

    QTemporaryDir home;
    QProcessEnvironment env = programOnDisplay(display, home.path());
    ASSERT_FALSE(env.isEmpty()) << "the runtime folder could not be made";
    env.insert(QStringLiteral("TEMP"), home.path());
    const QString program = buildFile(QStringLiteral("bin/tavro"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    QString window;
    ASSERT_TRUE(waitWhileRunning(
        first, [&] { return !(window = visibleWindow(display, QStringLiteral("^Tavro$"))).isEmpty(); }))
        << "the main window did not appear: " << first.readAllStandardError().constData();

    // Open every node, as a user would with the keyboard: the first node, then "*" for all below it.
    ASSERT_TRUE(waitWhileRunning(first, [&] {
        xdotool(display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        return xdotool(display, {QStringLiteral("getwindowfocus")}) == window;
    }));
    xdotool(display, {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("Home"),
                      QStringLiteral("asterisk")});
    screenshot(display, buildFile(QStringLiteral("main-window-large-icons.png")));
    xdotool(display,
            {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("alt+v"), QStringLiteral("l")});
    const QString settingsFile = home.filePath(QStringLiteral(".config/Vexa/Tavro32.conf"));
    ASSERT_TRUE(waitWhileRunning(first, [&] {
        QFile file(settingsFile);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"LargeIcons\"=dword:00000000");
    })) << "Large Icons did not switch off";
    screenshot(display, buildFile(QStringLiteral("main-window-small-icons.png")));

    // Minimised, the window goes into the tray; a second start brings it back and ends at once.
    xdotool(display, {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(waitWhileRunning(first, [&] {
        return visibleWindow(display, QStringLiteral("^Tavro( |$)")).isEmpty();
    })) << "the minimised window is still on the screen";
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(-1));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    ASSERT_TRUE(waitWhileRunning(first, [&] {
        return !visibleWindow(display, QStringLiteral("^Tavro( |$)")).isEmpty();
    })) << "the first instance did not come back";
    EXPECT_EQ(first.state(), QProcess::Running);

    // A command-line operation runs whatever the window does.
    QProcess renew;
    // On the terminal: a failure is then told on standard error rather than in a box nobody answers.
    QProcessEnvironment terminal = env;
    terminal.remove(QStringLiteral("DISPLAY"));
    renew.setProcessEnvironment(terminal);
    renew.start(program, {QStringLiteral("-renew")});
    ASSERT_TRUE(renew.waitForFinished(-1));
    EXPECT_EQ(renew.exitCode(), 0) << renew.readAllStandardError().constData();

    window = visibleWindow(display, QStringLiteral("^Tavro( |$)"));
    ASSERT_TRUE(waitWhileRunning(first, [&] {
        xdotool(display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        return xdotool(display, {QStringLiteral("getwindowfocus")}) == window;
    }));
    xdotool(display,
            {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("alt+f"), QStringLiteral("x")});
    if (!first.waitForFinished(-1)) {
        screenshot(display, buildFile(QStringLiteral("main-window-x11-failure.png")));
        first.kill();
        first.waitForFinished();
        FAIL() << "File/Exit did not end the program";
    }
    EXPECT_EQ(first.exitCode(), 0);
    QFile settings(settingsFile);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\"Rect\"=")) << "the placement was not kept";
}

} // namespace
