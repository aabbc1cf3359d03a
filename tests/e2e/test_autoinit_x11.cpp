// SPDX-License-Identifier: GPL-2.0-or-later
// The real program in automatic mode, in a network namespace of the test's own with an X server, a window manager
// and a realm inside it: the logon session holds tickets, the default cache none, start-up imports nothing and the
// KDC is stopped, so the first attempt ends quietly. A new address brings the logon session's tickets into the
// default cache, and no dialog ever shows; File/Exit then ends the program, its watch with it.
#include "tests/e2e/X11Session.h"
#include "tests/kdc/PrivateNetwork.h"
#include "tests/kdc/TestKdc.h"

#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using tavro::RegistryStore;
using tavro::test::buildFile;
using tavro::test::DisplayClient;
using tavro::test::KerberosEnvironment;
using tavro::test::PrivateKdc;
using tavro::test::PrivateNetwork;
using tavro::test::screenshot;
using tavro::test::visibleWindow;
using tavro::test::waitWhileRunning;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

// Before any thread starts: the X server, the realm and the program all live in the namespace.
const bool g_privateNetwork = PrivateNetwork::enter();

TEST(AutoInitOnX11, ANewAddressBringsTheLogonSessionsTicketsWithoutADialog)
{
    if (!g_privateNetwork) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a network namespace needs root: " << PrivateNetwork::error().toStdString();
        FAIL() << PrivateNetwork::error().toStdString();
    }
    // Down, and with loopback addresses only: nothing is ever sent over it.
    ASSERT_EQ(PrivateNetwork::ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("ta0"),
                                  QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                                  QStringLiteral("name"), QStringLiteral("ta1")}),
              QString());

    PrivateKdc realm(QStringLiteral("AUTOINIT.TEST"));
    const tavro::test::TestKdc& kdc = realm.kdc();
    KerberosEnvironment krb5(kdc);
    const QString logonCache = QStringLiteral("FILE:") + krb5.directory() + QStringLiteral("/logon_cc");
    ASSERT_TRUE(kdc.kinit(kdc.userPrincipal, kdc.userPassword, logonCache));
    realm.stop();

    QTemporaryDir home;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const QString configHome = home.filePath(QStringLiteral(".config"));
    RegistryStore store({configHome + QStringLiteral("/Vexa")}, true);
    ASSERT_TRUE(store.setString(QStringLiteral("Software\\Vexa\\Tavro32\\Settings"),
                                QStringLiteral("LogonSessionCache"), logonCache))
        << store.lastError().toStdString();
    // Start-up itself imports nothing.
    ASSERT_TRUE(
        store.setDword(QStringLiteral("Software\\Vexa\\TicketHelper\\Defaults"), QStringLiteral("mslsa_import"), 0))
        << store.lastError().toStdString();

    Xvfb xvfb;
    const QString display = xvfb.display();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    DisplayClient windowManager(display, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(windowManager.running());
    while (!tavro::test::windowManagerReady(display) && windowManager.running())
        QThread::msleep(20);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess tavro;
    tavro.setProcessEnvironment(env);
    tavro.setProcessChannelMode(QProcess::ForwardedChannels);
    tavro.start(buildFile(QStringLiteral("bin/tavro")), {QStringLiteral("-autoinit")});
    ASSERT_TRUE(tavro.waitForStarted());

    // The watch is subscribed before the window shows.
    QString window;
    ASSERT_TRUE(waitWhileRunning(tavro, [&] {
        return !(window = visibleWindow(display, QStringLiteral("^Tavro$"))).isEmpty();
    })) << "the main window did not appear";
    EXPECT_FALSE(QFile::exists(krb5.cachePath())) << "start-up imported the tickets";

    ASSERT_EQ(PrivateNetwork::ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("127.1.0.1/32"),
                                  QStringLiteral("dev"), QStringLiteral("ta0")}),
              QString());
    const QString wanted = QStringLiteral("Default principal: ") + kdc.userPrincipal;
    ASSERT_TRUE(waitWhileRunning(tavro, [&] { return kdc.klist(krb5.cacheName()).contains(wanted); }))
        << "the tickets did not arrive";
    screenshot(display, buildFile(QStringLiteral("autoinit-x11.png")));
    EXPECT_EQ(visibleWindow(display, QStringLiteral("Initialize Ticket")), QString()) << "a ticket dialog showed";

    ASSERT_TRUE(waitWhileRunning(tavro, [&] {
        xdotool(display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        return xdotool(display, {QStringLiteral("getwindowfocus")}) == window;
    }));
    xdotool(display,
            {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("alt+f"), QStringLiteral("x")});
    if (!tavro.waitForFinished(-1)) {
        screenshot(display, buildFile(QStringLiteral("autoinit-x11-failure.png")));
        tavro.kill();
        tavro.waitForFinished();
        FAIL() << "File/Exit did not end the program";
    }
    EXPECT_EQ(tavro.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tavro.exitCode(), 0);
}

} // namespace
