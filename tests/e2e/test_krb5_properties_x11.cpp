// SPDX-License-Identifier: GPL-2.0-or-later
// The Kerberos Five properties sheet in the real program on an X display: a second configuration file, chosen on
// the file location page, gives tickets of its realm from its own KDC after a restart; a new ticket file then
// changes at once the cache the window shows and the one new tickets go into.
#include "tests/e2e/X11Session.h"
#include "tests/kdc/PrivateKdc.h"
#include "tests/kdc/TestKdc.h"
#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

using tavro::test::buildFile;
using tavro::test::DisplayClient;
using tavro::test::PrivateKdc;
using tavro::test::programOnDisplay;
using tavro::test::readBytes;
using tavro::test::screenshot;
using tavro::test::TestKdc;
using tavro::test::visibleWindow;
using tavro::test::waitWhileRunning;
using tavro::test::windowManagerReady;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

const QString kFailureShot = QStringLiteral("krb5-properties-x11-failure.png");

class Session
{
public:
    Session(QString display, QProcessEnvironment env) : m_display(std::move(display)), m_env(std::move(env)) {}
    ~Session() { stop(); }

    void start()
    {
        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(m_env);
        m_program->start(buildFile(QStringLiteral("bin/tavro")), {});
        ASSERT_TRUE(m_program->waitForStarted());
    }

    void stop()
    {
        if (!m_program)
            return;
        m_program->terminate();
        m_program->waitForFinished(-1);
        m_program.reset();
    }

    /// Waits for `done` while the program runs; on failure the screen goes into the build folder.
    bool waitFor(const std::function<bool()>& done, const char* what)
    {
        const bool reached = waitWhileRunning(*m_program, done);
        if (!reached) {
            screenshot(m_display, buildFile(kFailureShot));
            ADD_FAILURE() << what << "; the screen is in " << buildFile(kFailureShot).toStdString() << "\n"
                          << m_program->readAllStandardError().constData();
        }
        return reached;
    }

    /// Waits for a window with this title to be on the screen and to hold the keyboard focus.
    QString focus(const QString& titlePattern)
    {
        QString window;
        waitFor(
            [&] {
                window = visibleWindow(m_display, titlePattern);
                if (window.isEmpty())
                    return false;
                xdotool(m_display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
                return xdotool(m_display, {QStringLiteral("getwindowfocus")}) == window;
            },
            qPrintable(QStringLiteral("no focused window ") + titlePattern));
        return window;
    }

    bool gone(const QString& titlePattern)
    {
        return waitFor([&] { return visibleWindow(m_display, titlePattern).isEmpty(); },
                       qPrintable(QStringLiteral("still on the screen: ") + titlePattern));
    }

    /// The title of the main window while it is minimised, which names the principal of the tickets it shows.
    bool minimisedTitleMatches(const QString& window, const QRegularExpression& title)
    {
        xdotool(m_display, {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
        const bool matched = waitFor(
            [&] {
                return title.match(xdotool(m_display, {QStringLiteral("getwindowname"), window})).hasMatch();
            },
            qPrintable(QStringLiteral("no main window title like ") + title.pattern()));
        xdotool(m_display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        return matched;
    }

    void keys(const QStringList& keys)
    {
        xdotool(m_display, QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys);
    }
    void type(const QString& text)
    {
        xdotool(m_display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    /// Gets tickets through the program's own dialog.
    void getTickets(const TestKdc& kdc)
    {
        ASSERT_FALSE(focus(QStringLiteral("^Tavro")).isEmpty());
        keys({QStringLiteral("ctrl+t")});
        ASSERT_FALSE(focus(QStringLiteral("^Initialize Ticket$")).isEmpty());
        keys({QStringLiteral("ctrl+a")});
        type(kdc.userPrincipal.section(QLatin1Char('@'), 0, 0));
        keys({QStringLiteral("Tab"), QStringLiteral("ctrl+a")});
        type(kdc.realm);
        keys({QStringLiteral("Tab")});
        type(kdc.userPassword);
        keys({QStringLiteral("Return")});
    }

    /// Opens the sheet, puts `text` into the field its group's mnemonic reaches, and presses OK.
    void changeLocation(const QString& mnemonic, const QString& text, const QString& shot)
    {
        ASSERT_FALSE(focus(QStringLiteral("^Tavro")).isEmpty());
        keys({QStringLiteral("ctrl+5")});
        ASSERT_FALSE(focus(QStringLiteral("^Kerberos Five Properties$")).isEmpty());
        keys({mnemonic, QStringLiteral("ctrl+a")});
        type(text);
        screenshot(m_display, buildFile(shot));
        keys({QStringLiteral("Return")});
    }

private:
    QString m_display;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_program;
};

TEST(Krb5PropertiesOnX11, ANewConfigurationAndTicketFileTakeEffect)
{
    const TestKdc& first = TestKdc::shared();
    PrivateKdc secondRealm(QStringLiteral("SECOND.TEST"));
    const TestKdc& second = secondRealm.kdc();

    QTemporaryDir home;
    const QString firstConfig = home.filePath(QStringLiteral("first.conf"));
    ASSERT_TRUE(QFile::copy(first.krb5Config, firstConfig));
    const QString secondConfig = home.filePath(QStringLiteral("second.conf"));
    ASSERT_TRUE(QFile::copy(second.krb5Config, secondConfig));
    const QString krb4 = home.filePath(QStringLiteral("krb4"));
    ASSERT_TRUE(QDir().mkpath(krb4));
    const QString firstCache = QStringLiteral("FILE:") + home.filePath(QStringLiteral("first_cc"));
    const QString secondCache = QStringLiteral("FILE:") + home.filePath(QStringLiteral("second_cc"));

    // The user's locations come from the store alone: the environment names none.
    const QString store = home.filePath(QStringLiteral(".config/Vexa/Kerberos5.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).absolutePath()));
    {
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("\"config\"=\"%1\"\n\"ccname\"=\"%2\"\n").arg(firstConfig, firstCache).toUtf8());
    }

    Xvfb xvfb("1280x800x24");
    const QString display = xvfb.display();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    DisplayClient windowManager(display, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(windowManager.running());
    while (!windowManagerReady(display) && windowManager.running())
        windowManager.process().waitForFinished(50);

    QProcessEnvironment env = programOnDisplay(display, home.path());
    ASSERT_FALSE(env.isEmpty()) << "the runtime folder could not be made";
    env.remove(QStringLiteral("KRB5_CONFIG"));
    env.remove(QStringLiteral("KRB5CCNAME"));
    env.insert(QStringLiteral("KRB4_CONFIG"), krb4);
    Session session(display, env);
    session.start();

    // The stored configuration file is the user's to change, though the program handed it over through
    // KRB5_CONFIG.
    session.changeLocation(QStringLiteral("alt+c"), secondConfig, QStringLiteral("krb5-properties-file-location.png"));
    ASSERT_TRUE(session.waitFor([&] { return readBytes(store).contains(secondConfig.toUtf8()); },
                                "the new configuration file was not stored"));
    ASSERT_TRUE(session.gone(QStringLiteral("^Kerberos Five Properties$")));

    // From the next start on, the realm is the second configuration's, and so is its KDC.
    session.stop();
    session.start();
    session.getTickets(second);
    ASSERT_TRUE(session.waitFor(
        [&] { return first.klist(firstCache).contains(QStringLiteral("Default principal: ") + second.userPrincipal); },
        "no tickets of the second realm"));
    EXPECT_TRUE(first.klist(firstCache).contains(QStringLiteral("krbtgt/SECOND.TEST@SECOND.TEST")));
    const QString window = session.focus(QStringLiteral("^Tavro"));
    ASSERT_FALSE(window.isEmpty());
    xdotool(display, {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("Home"),
                      QStringLiteral("asterisk")});
    screenshot(display, buildFile(QStringLiteral("krb5-properties-second-realm.png")));
    EXPECT_TRUE(session.minimisedTitleMatches(
        window, QRegularExpression(QStringLiteral("\\[") + QRegularExpression::escape(second.userPrincipal) +
                                   QStringLiteral("\\]"))));

    // A new ticket file: the window shows that cache, empty, at once, and new tickets go into it.
    session.changeLocation(QStringLiteral("alt+t"), secondCache, QStringLiteral("krb5-properties-ticket-file.png"));
    ASSERT_TRUE(session.waitFor([&] { return readBytes(store).contains(secondCache.toUtf8()); },
                                "the new ticket file was not stored"));
    ASSERT_TRUE(session.gone(QStringLiteral("^Kerberos Five Properties$")));
    screenshot(display, buildFile(QStringLiteral("krb5-properties-new-cache-empty.png")));
    EXPECT_TRUE(session.minimisedTitleMatches(window, QRegularExpression(QStringLiteral("\\] - \\[\\] - "))));
    session.getTickets(second);
    ASSERT_TRUE(session.waitFor(
        [&] { return first.klist(secondCache).contains(QStringLiteral("Default principal: ") + second.userPrincipal); },
        "no tickets in the new ticket file"));
    EXPECT_TRUE(session.minimisedTitleMatches(
        window, QRegularExpression(QStringLiteral("\\[") + QRegularExpression::escape(second.userPrincipal) +
                                   QStringLiteral("\\]"))));
    // The first cache keeps what it had.
    EXPECT_TRUE(first.klist(firstCache).contains(QStringLiteral("Default principal: ") + second.userPrincipal));

    // The second page, for whoever looks at the layout.
    ASSERT_FALSE(session.focus(QStringLiteral("^Tavro")).isEmpty());
    session.keys({QStringLiteral("ctrl+5")});
    ASSERT_FALSE(session.focus(QStringLiteral("^Kerberos Five Properties$")).isEmpty());
    session.keys({QStringLiteral("ctrl+Tab")});
    screenshot(display, buildFile(QStringLiteral("krb5-properties-options.png")));
    session.keys({QStringLiteral("Escape")});
    EXPECT_TRUE(session.gone(QStringLiteral("^Kerberos Five Properties$")));
}

} // namespace
