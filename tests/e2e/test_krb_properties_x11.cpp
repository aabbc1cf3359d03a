// SPDX-License-Identifier: GPL-2.0-or-later
// The Kerberos properties sheet in the real program on an X display: opened from the menu, a realm added with two
// KDCs, one of them the admin server, applied, and the get-tickets dialog then gets tickets from that realm's KDC.
// Every page is photographed for whoever looks at the layout.
#include "tests/e2e/X11Session.h"
#include "tests/kdc/PrivateKdc.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using tavro::test::buildFile;
using tavro::test::DisplayClient;
using tavro::test::PrivateKdc;
using tavro::test::programOnDisplay;
using tavro::test::screenshot;
using tavro::test::TestKdc;
using tavro::test::visibleWindow;
using tavro::test::waitWhileRunning;
using tavro::test::windowManagerReady;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

// A file that cannot be opened reads as empty, so a poll that looks for text in it counts a file
// not yet there as a miss and tries again.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps a reference to the process, so the QProcess must outlive it. The key and text methods name
// no window: what they send goes to whichever window has the focus, so focus() has to succeed
// first each time another window is expected.
class Session
{
public:
    Session(QProcess& program, QString display) : m_program(program), m_display(std::move(display)) {}

    /// Waits for a window with this title to be on the screen and to hold the keyboard focus.
    QString focus(const QString& titlePattern)
    {
        QString window;
        const bool shown = waitWhileRunning(m_program, [&] {
            window = visibleWindow(m_display, titlePattern);
            if (window.isEmpty())
                return false;
            // Activation is asked for again on each poll and then checked, because being on the
            // screen does not mean having the focus. Keys sent too early would land in the
            // previous window.
            xdotool(m_display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            return xdotool(m_display, {QStringLiteral("getwindowfocus")}) == window;
        });
        if (!shown) {
            screenshot(m_display, buildFile(QStringLiteral("krb-properties-x11-failure.png")));
            // ADD_FAILURE records the failure and carries on, as FAIL cannot be used in a function
            // that returns a value. The caller stops the test by asserting that the returned
            // string is not empty.
            ADD_FAILURE() << "no focused window " << titlePattern.toStdString() << "; the screen is in "
                          << buildFile(QStringLiteral("krb-properties-x11-failure.png")).toStdString();
        }
        return shown ? window : QString();
    }

    void keys(const QStringList& keys)
    {
        // Each list element is one key press or chord, sent in list order by a single xdotool run
        // with 50 ms between them.
        xdotool(m_display, QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys);
    }
    void type(const QString& text)
    {
        xdotool(m_display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

private:
    QProcess& m_program;
    QString m_display;
};

TEST(KrbPropertiesOnX11, AddsARealmWhoseKdcThenGivesTickets)
{
    // The shared KDC only lends its configuration as the starting point. The tickets asked for at
    // the end come from the private KDC, which the program can find only through what the sheet
    // saves.
    const TestKdc& shared = TestKdc::shared();
    PrivateKdc added(QStringLiteral("ADDED.TEST"));
    const TestKdc& kdc = added.kdc();

    // Declared before the display and the process, so it is destroyed after them: when an
    // assertion leaves early, the program is killed before its files are removed.
    QTemporaryDir home;
    // The program knows only the shared realm; the sheet is to teach it the new one.
    const QString config = home.filePath(QStringLiteral("krb5.conf"));
    // A copy, because the program writes to this file and the shared KDC's own configuration must
    // stay as it is.
    ASSERT_TRUE(QFile::copy(shared.krb5Config, config));
    const QString krb4 = home.filePath(QStringLiteral("krb4"));
    ASSERT_TRUE(QDir().mkpath(krb4));
    const QString cache = home.filePath(QStringLiteral("ccache"));

    Xvfb xvfb("1280x800x24");
    const QString display = xvfb.display();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    DisplayClient windowManager(display, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(windowManager.running());
    // The wait doubles as a 50 ms pause that ends early if the window manager exits. xdotool's
    // windowactivate depends on a window manager, so no window is looked for before it is ready.
    while (!windowManagerReady(display) && windowManager.running())
        windowManager.process().waitForFinished(50);

    QProcessEnvironment env = programOnDisplay(display, home.path());
    ASSERT_FALSE(env.isEmpty()) << "the runtime folder could not be made";
    env.insert(QStringLiteral("KRB5_CONFIG"), config);
    env.insert(QStringLiteral("KRB5CCNAME"), QStringLiteral("FILE:") + cache);
    env.insert(QStringLiteral("KRB4_CONFIG"), krb4);
    QProcess tavro;
    tavro.setProcessEnvironment(env);
    tavro.start(buildFile(QStringLiteral("bin/tavro")), {});
    ASSERT_TRUE(tavro.waitForStarted());
    Session session(tavro, display);

    // The pattern has no end anchor, so a longer title that begins with this word also matches.
    // The reminder box further down is told apart by its exact title.
    ASSERT_FALSE(session.focus(QStringLiteral("^Tavro")).isEmpty());
    session.keys({QStringLiteral("ctrl+k")});
    ASSERT_FALSE(session.focus(QStringLiteral("^Kerberos Properties$")).isEmpty());
    screenshot(display, buildFile(QStringLiteral("krb-properties-default-realm.png")));
    session.keys({QStringLiteral("ctrl+Tab")});
    screenshot(display, buildFile(QStringLiteral("krb-properties-lifetimes.png")));
    session.keys({QStringLiteral("ctrl+Tab")});
    screenshot(display, buildFile(QStringLiteral("krb-properties-realms.png")));
    session.keys({QStringLiteral("ctrl+Tab")});
    screenshot(display, buildFile(QStringLiteral("krb-properties-domains.png")));
    // Three steps forward led to the domains page. One step back returns to the realms page, where
    // the shortcuts that follow are used.
    session.keys({QStringLiteral("ctrl+shift+Tab")});

    // A realm, typed in lower case as a user might; the dialog makes it upper case.
    session.keys({QStringLiteral("alt+s")});
    ASSERT_FALSE(session.focus(QStringLiteral("^Add a Kerberos Realm$")).isEmpty());
    session.type(QStringLiteral("added.test"));
    session.keys({QStringLiteral("Return")});
    ASSERT_FALSE(session.focus(QStringLiteral("^Tavro$")).isEmpty()) << "no reminder to add a KDC";
    session.keys({QStringLiteral("Return")});
    const QString kdcAddress = QStringLiteral("127.0.0.1:%1").arg(kdc.kdcPort);
    ASSERT_FALSE(session.focus(QStringLiteral("^Add a Kerberos Host Server$")).isEmpty());
    session.type(kdcAddress);
    session.keys({QStringLiteral("Return")});
    // A second KDC, the same server by name: the new entry is selected, and becomes the admin server.
    ASSERT_FALSE(session.focus(QStringLiteral("^Kerberos Properties$")).isEmpty());
    session.keys({QStringLiteral("alt+t")});
    ASSERT_FALSE(session.focus(QStringLiteral("^Add a Kerberos Host Server$")).isEmpty());
    const QString adminAddress = QStringLiteral("localhost:%1").arg(kdc.kdcPort);
    session.type(adminAddress);
    session.keys({QStringLiteral("Return")});
    ASSERT_FALSE(session.focus(QStringLiteral("^Kerberos Properties$")).isEmpty());
    // The order matters: the selected entry is made the admin server first, then everything is
    // applied. Reversed, the saved file would lack the admin_server line checked below.
    session.keys({QStringLiteral("alt+m"), QStringLiteral("alt+a")});
    // The program saves in its own time, so the file is polled. Finding the name in capitals also
    // shows that the typed "added.test" was converted.
    ASSERT_TRUE(waitWhileRunning(tavro, [&] { return fileBytes(config).contains("ADDED.TEST"); }))
        << "the realm was not saved";
    screenshot(display, buildFile(QStringLiteral("krb-properties-realm-added.png")));
    const QByteArray saved = fileBytes(config);
    EXPECT_TRUE(saved.contains("kdc = " + kdcAddress.toUtf8())) << saved.constData();
    EXPECT_TRUE(saved.contains("kdc = " + adminAddress.toUtf8())) << saved.constData();
    EXPECT_TRUE(saved.contains("admin_server = " + adminAddress.toUtf8())) << saved.constData();
    // The whole file as it was is still there, with the realm added.
    EXPECT_TRUE(saved.startsWith(fileBytes(shared.krb5Config).left(40))) << saved.constData();
    // The expected lines carry no ports: "localhost:8888" becomes "localhost", and only the admin
    // server's line has the words "admin server" after it.
    const QByteArray krbCon = fileBytes(QDir(krb4).filePath(QStringLiteral("KRB.CON")));
    EXPECT_TRUE(krbCon.contains("ADDED.TEST 127.0.0.1\nADDED.TEST localhost admin server\n")) << krbCon.constData();
    session.keys({QStringLiteral("Escape")});
    // The sheet must be gone before the main window is given the focus, so that the shortcut for
    // the ticket dialog does not go to the sheet.
    ASSERT_TRUE(waitWhileRunning(
        tavro, [&] { return visibleWindow(display, QStringLiteral("^Kerberos Properties$")).isEmpty(); }));

    // Tickets of the new realm, through the program's own dialog.
    ASSERT_FALSE(session.focus(QStringLiteral("^Tavro")).isEmpty());
    session.keys({QStringLiteral("ctrl+t")});
    ASSERT_FALSE(session.focus(QStringLiteral("^Initialize Ticket$")).isEmpty());
    const QString user = kdc.userPrincipal.section(QLatin1Char('@'), 0, 0);
    // Selects whatever the field already holds, so that typing replaces it instead of adding to
    // it. The realm field gets the same treatment.
    session.keys({QStringLiteral("ctrl+a")});
    session.type(user);
    session.keys({QStringLiteral("Tab"), QStringLiteral("ctrl+a")});
    session.type(QStringLiteral("ADDED.TEST"));
    session.keys({QStringLiteral("Tab")});
    session.type(kdc.userPassword);
    session.keys({QStringLiteral("Return")});
    // The cache is read from outside the program, and the full principal is compared, so tickets
    // of the shared realm would not pass.
    const bool got = waitWhileRunning(tavro, [&] {
        return kdc.klist(QStringLiteral("FILE:") + cache)
            .contains(QStringLiteral("Default principal: ") + kdc.userPrincipal);
    });
    if (!got)
        screenshot(display, buildFile(QStringLiteral("krb-properties-x11-failure.png")));
    // An expectation rather than an assertion, so that the program is still asked to end below.
    EXPECT_TRUE(got) << "no tickets of the new realm; the screen is in krb-properties-x11-failure.png";

    tavro.terminate();
    tavro.waitForFinished(-1);
}

} // namespace
