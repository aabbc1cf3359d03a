// SPDX-License-Identifier: GPL-2.0-or-later
// tavro-request against the real program on an X display with a window manager: the get-tickets dialog opens
// filled in with what was sent, the password typed into it gets the tickets, and the dialog's result is the
// program's answer; a malformed request is refused while the program goes on serving. Without a running Tavro,
// or with a text too long for its field, nothing is asked.
#include "tests/e2e/X11Session.h"
#include "tests/kdc/TestKdc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

using tavro::test::buildFile;
using tavro::test::DisplayClient;
using tavro::test::KerberosEnvironment;
using tavro::test::screenshot;
using tavro::test::TestKdc;
using tavro::test::visibleWindow;
using tavro::test::waitWhileRunning;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

/// A home and a runtime directory of the test's own, as a login session gives them.
struct Session
{
    Session()
    {
        runtime = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("TEMP"), home.path());
    }

    QTemporaryDir home;
    QString runtime;
    QProcessEnvironment env; ///< without a display
};

/// tavro-request, started without a display: scripts run it from anywhere.
class RequestProcess
{
public:
    RequestProcess(const QProcessEnvironment& env, const QStringList& arguments)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(buildFile(QStringLiteral("bin/tavro-request")), arguments);
        m_process.waitForStarted();
    }
    QProcess& process() { return m_process; }
    /// Waits until it has ended; false when it did not end normally.
    bool finish()
    {
        m_process.waitForFinished(-1);
        m_output = m_process.readAllStandardOutput();
        m_errors = m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return m_process.exitCode(); }
    QByteArray output() const { return m_output; }
    QByteArray errors() const { return m_errors; }

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
};

/// Waits for a visible window with this exact title while `program` runs, and gives it the keyboard focus.
QString focusedWindow(const QString& display, QProcess& program, const QString& title)
{
    QString window;
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    if (!waitWhileRunning(program, [&] { return !(window = visibleWindow(display, pattern)).isEmpty(); }))
        return {};
    if (!waitWhileRunning(program, [&] {
            xdotool(display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            return xdotool(display, {QStringLiteral("getwindowfocus")}) == window;
        }))
        return {};
    return window;
}

TEST(TicketRequestOnX11, OpensTheDialogFilledInAndAnswersWithItsResult)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("request"));
    const QString password = kdc.addPrincipal(name);

    Xvfb xvfb;
    const QString display = xvfb.display();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    DisplayClient windowManager(display, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(windowManager.running());

    Session session;
    QProcessEnvironment withDisplay = session.env;
    withDisplay.insert(QStringLiteral("DISPLAY"), display);
    QProcess tavro;
    tavro.setProcessEnvironment(withDisplay);
    tavro.start(buildFile(QStringLiteral("bin/tavro")), {});
    ASSERT_TRUE(tavro.waitForStarted());
    // The window shows once the program listens for requests.
    ASSERT_TRUE(waitWhileRunning(tavro, [&] { return !visibleWindow(display, QStringLiteral("^Tavro")).isEmpty(); }))
        << "the main window did not appear: " << tavro.readAllStandardError().constData();

    // The user name and realm come filled in: typing the password is all the user does.
    const QString title = QStringLiteral("Tickets for the nightly build");
    RequestProcess request(session.env, {QStringLiteral("--title"), title, QStringLiteral("--user"), name,
                                         QStringLiteral("--realm"), kdc.realm, QStringLiteral("--note"),
                                         QStringLiteral("The build copies its results to the file server.")});
    const QString dialog = focusedWindow(display, request.process(), title);
    if (dialog.isEmpty()) {
        screenshot(display, buildFile(QStringLiteral("ticket-request-x11-failure.png")));
        FAIL() << "the dialog did not appear with the keyboard focus: "
               << request.process().readAllStandardError().constData();
    }
    xdotool(display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password});
    xdotool(display, {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(request.finish());
    EXPECT_EQ(request.exitCode(), 0) << request.errors().constData();
    EXPECT_EQ(request.output(), QByteArray("1\n"));
    EXPECT_TRUE(kdc.klist(krb5.cacheName()).contains(QStringLiteral("Default principal: %1@%2").arg(name, kdc.realm)));

    // A malformed request, a title longer than its field, is refused: the connection ends without an answer.
    QLocalSocket raw;
    raw.connectToServer(session.runtime + QStringLiteral("/TAVRO.0WNDCLASS"));
    ASSERT_TRUE(raw.waitForConnected(60000)) << raw.errorString().toStdString();
    raw.write(QByteArray("T") + QByteArray(200, 'x') + QByteArray(4, '\0'));
    raw.waitForBytesWritten(60000);
    QByteArray answer;
    while (raw.state() == QLocalSocket::ConnectedState) {
        raw.waitForReadyRead(-1);
        answer += raw.readAll();
    }
    EXPECT_EQ(answer + raw.readAll(), QByteArray());
    EXPECT_EQ(tavro.state(), QProcess::Running);

    // The program goes on serving: the next request's dialog opens, and cancelling it is the answer.
    RequestProcess next(session.env, {QStringLiteral("--title"), QStringLiteral("After the refusal")});
    ASSERT_FALSE(focusedWindow(display, next.process(), QStringLiteral("After the refusal")).isEmpty())
        << "the dialog of the next request did not appear: " << next.process().readAllStandardError().constData();
    xdotool(display, {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(next.finish());
    EXPECT_EQ(next.exitCode(), 1) << next.errors().constData();
    EXPECT_EQ(next.output(), QByteArray("0\n"));

    tavro.terminate();
    tavro.waitForFinished(-1);
    // Each request that reached the window said so on the debug output; the refused one did not.
    EXPECT_EQ(tavro.readAllStandardError().count("Obtain TGT with LParam\n"), 2);
}

struct NotAskedCase
{
    const char* name;
    QStringList arguments;
    const char* error; ///< "{socket}" is the socket's path
};

class TicketRequestNotAsked : public testing::TestWithParam<NotAskedCase>
{
};

TEST_P(TicketRequestNotAsked, EndsWithStatusTwoAndSaysWhy)
{
    Session session;
    RequestProcess request(session.env, GetParam().arguments);
    ASSERT_TRUE(request.finish());
    EXPECT_EQ(request.exitCode(), 2);
    EXPECT_EQ(request.output(), QByteArray());
    QString error = QLatin1String(GetParam().error);
    error.replace(QStringLiteral("{socket}"), session.runtime + QStringLiteral("/TAVRO.0WNDCLASS"));
    EXPECT_EQ(QString::fromLocal8Bit(request.errors()).toStdString(), error.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TicketRequestNotAsked,
    testing::Values(NotAskedCase{"no_tavro_running",
                                 {QStringLiteral("--user"), QStringLiteral("alice")},
                                 "tavro-request: No Tavro is running: nothing listens on {socket}.\n"},
                    NotAskedCase{"realm_too_long",
                                 {QStringLiteral("--realm"), QString(192, QLatin1Char('R'))},
                                 "tavro-request: The realm is 192 bytes long; it may have at most 191.\n"},
                    NotAskedCase{"positional_argument",
                                 {QStringLiteral("alice")},
                                 "tavro-request: Unexpected argument \"alice\"; the texts are given with options. Try "
                                 "\"tavro-request --help\".\n"}),
    [](const testing::TestParamInfo<NotAskedCase>& info) { return std::string(info.param.name); });

} // namespace
