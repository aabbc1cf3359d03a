// SPDX-License-Identifier: GPL-2.0-or-later
// The real program's interface on a private session bus, driven over QtDBus against the test KDC: its properties
// tell what klist tells, Renew renews and Destroy destroys (after the user's OK) with TicketsChanged and
// PropertiesChanged following, GetTickets opens the get-tickets dialog and answers with its result, and a text too
// long for its field is refused. A warning while the window is minimised comes as a desktop notification, whose
// action opens the get-tickets dialog. Another user cannot even connect to the bus.
#include "tests/e2e/X11Session.h"
#include "tests/kdc/TestKdc.h"
#include "tests/tray/NotificationServer.h"
#include "tests/tray/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using tavro::test::buildFile;
using tavro::test::DisplayClient;
using tavro::test::KerberosEnvironment;
using tavro::test::NotificationServer;
using tavro::test::PrivateSessionBus;
using tavro::test::programOnDisplay;
using tavro::test::screenshot;
using tavro::test::TestKdc;
using tavro::test::visibleWindow;
using tavro::test::waitUntilTheKdcClockPasses;
using tavro::test::waitWhileRunning;
using tavro::test::windowManagerReady;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

const QString kService = QStringLiteral("org.tavro.Tavro");
const QString kPath = QStringLiteral("/org/tavro/Tavro");
const QString kInterface = QStringLiteral("org.tavro.Tavro1");

QCoreApplication* application()
{
    static int argc = 1;
    static char name[] = "test_bus_interface_x11";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

/// What klist says of the ticket-granting ticket.
struct Listed
{
    QString principal;
    qint64 issued = 0;
    qint64 expires = 0;
    qint64 renewUntil = 0;
};

qint64 klistTime(const QString& text)
{
    // klist writes local time with a two-digit year in the C locale.
    QDateTime time = QDateTime::fromString(text, QStringLiteral("MM/dd/yy HH:mm:ss"));
    if (time.date().year() < 2000)
        time = time.addYears(100);
    return time.isValid() ? time.toSecsSinceEpoch() : -1;
}

Listed klistOf(const TestKdc& kdc, const QString& cache)
{
    const QString text = kdc.klist(cache);
    Listed listed;
    const QRegularExpression principal(QStringLiteral("^Default principal: (\\S+)$"),
                                       QRegularExpression::MultilineOption);
    listed.principal = principal.match(text).captured(1);
    const QRegularExpression tgt(
        QStringLiteral("^(\\S+ \\S+)  (\\S+ \\S+)  krbtgt/%1@%1\\n\\s+renew until (\\S+ \\S+)$")
            .arg(QRegularExpression::escape(kdc.realm)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = tgt.match(text);
    if (match.hasMatch()) {
        listed.issued = klistTime(match.captured(1));
        listed.expires = klistTime(match.captured(2));
        listed.renewUntil = klistTime(match.captured(3));
    }
    return listed;
}

/// The signals of the program's object as they arrive.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    int ticketsChanged = 0;
    QList<QVariantMap> propertiesChanged;

public Q_SLOTS:
    void onTicketsChanged() { ++ticketsChanged; }
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == kInterface)
            propertiesChanged << changed;
    }
};

/**
 * The program on a display of its own with openbox, a private home and runtime directory, and a private
 * session bus, with the test's own connection to that bus.
 */
class BusSession : public testing::Test
{
protected:
    /// Starts the program on `bus`, or on a bus of its own.
    void start(std::unique_ptr<PrivateSessionBus> bus = nullptr)
    {
        application();
        m_bus = bus ? std::move(bus) : std::make_unique<PrivateSessionBus>();
        ASSERT_FALSE(m_bus->address().isEmpty()) << qPrintable(m_bus->error());
        m_connection = std::make_unique<QDBusConnection>(m_bus->connection());
        ASSERT_TRUE(m_connection->isConnected());
        ASSERT_TRUE(m_connection->connect(kService, kPath, kInterface, QStringLiteral("TicketsChanged"), &m_log,
                                          SLOT(onTicketsChanged())));
        ASSERT_TRUE(m_connection->connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("PropertiesChanged"), &m_log,
                                          SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));

        m_xvfb = std::make_unique<Xvfb>();
        m_display = m_xvfb->display();
        ASSERT_FALSE(m_display.isEmpty()) << "Xvfb did not start";
        m_windowManager = std::make_unique<DisplayClient>(m_display, QStringLiteral("openbox"),
                                                          QStringList{QStringLiteral("--sm-disable")});
        ASSERT_TRUE(waitWhileRunning(m_windowManager->process(), [&] { return windowManagerReady(m_display); }))
            << "openbox did not take over the display";

        QProcessEnvironment env = programOnDisplay(m_display, m_home.path());
        ASSERT_FALSE(env.isEmpty()) << "the runtime folder could not be made";
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        env.insert(QStringLiteral("TEMP"), m_home.path());
        m_program.setProcessEnvironment(env);
        m_program.start(buildFile(QStringLiteral("bin/tavro")), {});
        ASSERT_TRUE(m_program.waitForStarted(-1));
        ASSERT_TRUE(waitWhileRunning(m_program,
                                     [&] { return m_connection->interface()->isServiceRegistered(kService).value(); }))
            << "the program did not take its name on the bus: " << m_program.readAllStandardError().constData();
        ASSERT_TRUE(
            waitWhileRunning(m_program, [&] { return !visibleWindow(m_display, QStringLiteral("^Tavro")).isEmpty(); }));
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.terminate();
            if (!m_program.waitForFinished(-1))
                m_program.kill();
            m_program.waitForFinished(-1);
        }
    }

    /// Waits for `done` while the program runs, letting the bus's messages in meanwhile.
    bool waitFor(const std::function<bool()>& done)
    {
        while (!done()) {
            if (m_program.state() != QProcess::Running || m_program.waitForFinished(20))
                return done();
            QCoreApplication::processEvents();
        }
        return true;
    }

    QDBusPendingCall call(const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        message.setArguments(arguments);
        // The user may take any time over a dialog.
        return m_connection->asyncCall(message, -1);
    }

    QVariantMap properties()
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        message << kInterface;
        const QDBusMessage reply = m_connection->call(message);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    }

    bool finished(QDBusPendingCall& pending)
    {
        return waitFor([&] { return pending.isFinished(); });
    }

    /// Waits for a visible window with this exact title and gives it the keyboard focus.
    bool focusWindow(const QString& title)
    {
        QString window;
        const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
        if (!waitFor([&] { return !(window = visibleWindow(m_display, pattern)).isEmpty(); }))
            return false;
        return waitFor([&] {
            xdotool(m_display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            return xdotool(m_display, {QStringLiteral("getwindowfocus")}) == window;
        });
    }

    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<QDBusConnection> m_connection;
    SignalLog m_log;
    std::unique_ptr<Xvfb> m_xvfb;
    QString m_display;
    std::unique_ptr<DisplayClient> m_windowManager;
    QTemporaryDir m_home;
    QProcess m_program;
};

TEST_F(BusSession, PropertiesFollowRenewAndDestroy)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("bus"));
    const QString password = kdc.addPrincipal(name);
    ASSERT_TRUE(kdc.kinit(name, password, krb5.cacheName(), {QStringLiteral("-r"), QStringLiteral("2d")}));
    const Listed first = klistOf(kdc, krb5.cacheName());
    ASSERT_GT(first.expires, 0) << qPrintable(kdc.klist(krb5.cacheName()));
    ASSERT_NO_FATAL_FAILURE(start());

    QVariantMap shown = properties();
    EXPECT_EQ(shown.value(QStringLiteral("Principal")).toString(), first.principal);
    EXPECT_EQ(shown.value(QStringLiteral("Expires")).toLongLong(), first.expires);
    EXPECT_EQ(shown.value(QStringLiteral("RenewUntil")).toLongLong(), first.renewUntil);
    EXPECT_EQ(shown.value(QStringLiteral("State")).toString(), QStringLiteral("valid"));
    EXPECT_EQ(shown.value(QStringLiteral("Expires")).metaType(), QMetaType::fromType<qlonglong>());

    // A renewal a second later gives new times.
    waitUntilTheKdcClockPasses(std::time_t(first.issued));
    const int changesBefore = m_log.ticketsChanged;
    QDBusPendingCall renew = call(QStringLiteral("Renew"));
    ASSERT_TRUE(finished(renew));
    QDBusPendingReply<bool> renewed = renew;
    ASSERT_FALSE(renewed.isError()) << qPrintable(renewed.error().message());
    EXPECT_TRUE(renewed.value());
    const Listed second = klistOf(kdc, krb5.cacheName());
    EXPECT_GT(second.expires, first.expires);
    ASSERT_TRUE(waitFor([&] { return m_log.ticketsChanged > changesBefore; })) << "no TicketsChanged after Renew";
    ASSERT_TRUE(waitFor([&] {
        return !m_log.propertiesChanged.isEmpty() &&
               m_log.propertiesChanged.constLast().value(QStringLiteral("Expires")).toLongLong() == second.expires;
    })) << "no PropertiesChanged with the new expiry";
    shown = properties();
    EXPECT_EQ(shown.value(QStringLiteral("Expires")).toLongLong(), second.expires);
    EXPECT_EQ(shown.value(QStringLiteral("State")).toString(), QStringLiteral("valid"));

    // Destroy asks the user first, as the command does; OK destroys.
    const int beforeDestroy = m_log.ticketsChanged;
    QDBusPendingCall destroy = call(QStringLiteral("Destroy"));
    if (!focusWindow(QStringLiteral("Tavro32"))) {
        screenshot(m_display, buildFile(QStringLiteral("bus-interface-x11-failure.png")));
        FAIL() << "the question before destroying did not appear";
    }
    EXPECT_FALSE(destroy.isFinished()) << "Destroy answered before the user did";
    xdotool(m_display, {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(finished(destroy));
    QDBusPendingReply<bool> destroyed = destroy;
    ASSERT_FALSE(destroyed.isError()) << qPrintable(destroyed.error().message());
    EXPECT_TRUE(destroyed.value());
    EXPECT_EQ(kdc.klist(krb5.cacheName()), QString());
    ASSERT_TRUE(waitFor([&] { return m_log.ticketsChanged > beforeDestroy; })) << "no TicketsChanged after Destroy";
    ASSERT_TRUE(waitFor([&] {
        return m_log.propertiesChanged.constLast().value(QStringLiteral("State")).toString() == QLatin1String("none");
    }));
    shown = properties();
    EXPECT_EQ(shown.value(QStringLiteral("State")).toString(), QStringLiteral("none"));
    EXPECT_EQ(shown.value(QStringLiteral("Principal")).toString(), QString());
    EXPECT_EQ(shown.value(QStringLiteral("Expires")).toLongLong(), 0);
    EXPECT_EQ(shown.value(QStringLiteral("RenewUntil")).toLongLong(), 0);

    // Without tickets there is nothing to ask: Destroy answers at once.
    QDBusPendingCall again = call(QStringLiteral("Destroy"));
    ASSERT_TRUE(finished(again));
    EXPECT_TRUE(QDBusPendingReply<bool>(again).value());
}

TEST_F(BusSession, GetTicketsOpensTheDialogAndAnswersWithItsResult)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("busget"));
    const QString password = kdc.addPrincipal(name);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(properties().value(QStringLiteral("State")).toString(), QStringLiteral("none"));

    // A text too long for its field is refused at once, with the reason; no dialog opens.
    QDBusPendingCall refused =
        call(QStringLiteral("GetTickets"), {QString(200, QLatin1Char('x')), QString(), QString(), QString()});
    ASSERT_TRUE(finished(refused));
    ASSERT_TRUE(refused.isError());
    EXPECT_EQ(refused.error().type(), QDBusError::InvalidArgs);
    EXPECT_EQ(refused.error().message(), QStringLiteral("The title is 200 bytes long; it may have at most 127."));

    const int changesBefore = m_log.ticketsChanged;
    const QString title = QStringLiteral("Tickets for the backup");
    QDBusPendingCall get = call(QStringLiteral("GetTickets"),
                                {title, name, kdc.realm, QStringLiteral("The backup copies the home directories.")});
    if (!focusWindow(title)) {
        screenshot(m_display, buildFile(QStringLiteral("bus-interface-x11-failure.png")));
        FAIL() << "the get-tickets dialog did not appear";
    }
    EXPECT_FALSE(get.isFinished()) << "GetTickets answered before the dialog was";
    // The user name and realm come filled in: typing the password is all the user does.
    xdotool(m_display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), password});
    xdotool(m_display, {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(finished(get));
    QDBusPendingReply<int> result = get;
    ASSERT_FALSE(result.isError()) << qPrintable(result.error().message());
    EXPECT_EQ(result.value(), 1);

    const Listed listed = klistOf(kdc, krb5.cacheName());
    EXPECT_EQ(listed.principal, QStringLiteral("%1@%2").arg(name, kdc.realm));
    ASSERT_TRUE(waitFor([&] { return m_log.ticketsChanged > changesBefore; })) << "no TicketsChanged after GetTickets";
    ASSERT_TRUE(
        waitFor([&] { return properties().value(QStringLiteral("State")).toString() == QLatin1String("valid"); }));
    const QVariantMap shown = properties();
    EXPECT_EQ(shown.value(QStringLiteral("Principal")).toString(), listed.principal);
    EXPECT_EQ(shown.value(QStringLiteral("Expires")).toLongLong(), listed.expires);

    // A dialog the user cancels answers 0.
    QDBusPendingCall cancelled =
        call(QStringLiteral("GetTickets"), {QStringLiteral("Cancel me"), QString(), QString(), QString()});
    ASSERT_TRUE(focusWindow(QStringLiteral("Cancel me")));
    xdotool(m_display, {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(finished(cancelled));
    EXPECT_EQ(QDBusPendingReply<int>(cancelled).value(), 0);
}

TEST_F(BusSession, AWarningWhileTheWindowIsMinimisedComesAsANotificationWhoseActionOpensTheDialog)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("busnote"));
    const QString password = kdc.addPrincipal(name, {QStringLiteral("-maxrenewlife"), QStringLiteral("0")});
    application();
    // The desktop's notification server, on the test's own connection to the program's bus.
    auto bus = std::make_unique<PrivateSessionBus>();
    ASSERT_FALSE(bus->address().isEmpty()) << qPrintable(bus->error());
    NotificationServer server(bus->connection());
    ASSERT_TRUE(server.ready());
    ASSERT_NO_FATAL_FAILURE(start(std::move(bus)));

    // The user puts the window away; the program shows that it knows in its title.
    const QString window = visibleWindow(m_display, QStringLiteral("^Tavro"));
    ASSERT_FALSE(window.isEmpty());
    xdotool(m_display, {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    ASSERT_TRUE(waitFor([&] {
        return xdotool(m_display, {QStringLiteral("getwindowname"), window}).startsWith(QLatin1String("Tavro - ["));
    })) << "the program did not take its window for hidden";
    EXPECT_TRUE(server.received().empty());

    // Tickets from a terminal with fourteen minutes to go: once the program has listed them, the warning is due.
    ASSERT_TRUE(kdc.kinit(name, password, krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("14m")}));
    ASSERT_TRUE(waitFor([&] { return !server.received().empty(); })) << "no notification";
    const auto sent = server.received().front();
    EXPECT_EQ(sent.summary, QStringLiteral("Tavro Warning"));
    EXPECT_EQ(sent.body, QStringLiteral("Less then 15 minutes left on your Kerberos Five ticket(s)"));
    EXPECT_EQ(sent.actions, (QStringList{QStringLiteral("get-tickets"), QStringLiteral("Get Tickets")}));

    // The warning box is on the screen as well; the user closes it, then picks the notification's action.
    ASSERT_TRUE(focusWindow(QStringLiteral("Tavro Warning")));
    xdotool(m_display, {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return visibleWindow(m_display, QStringLiteral("^Tavro Warning$")).isEmpty(); }));
    server.invoke(sent.id, QStringLiteral("get-tickets"));
    if (!focusWindow(QStringLiteral("Initialize Ticket"))) {
        screenshot(m_display, buildFile(QStringLiteral("bus-notification-x11-failure.png")));
        FAIL() << "the notification's action opened no get-tickets dialog";
    }
    xdotool(m_display, {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([&] { return visibleWindow(m_display, QStringLiteral("^Initialize Ticket$")).isEmpty(); }));
    EXPECT_EQ(m_program.state(), QProcess::Running);
}

TEST_F(BusSession, StateFollowsTheClockAndASecondProgramLeavesTheNameAlone)
{
    const TestKdc& kdc = TestKdc::shared();
    KerberosEnvironment krb5(kdc);
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("busshort"));
    const QString password = kdc.addPrincipal(name);
    // Tickets of a few seconds: in their last quarter hour from the start, and expired soon after.
    ASSERT_TRUE(kdc.kinit(name, password, krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("6s")}));
    const Listed listed = klistOf(kdc, krb5.cacheName());
    ASSERT_NO_FATAL_FAILURE(start());
    const QString state = properties().value(QStringLiteral("State")).toString();
    EXPECT_TRUE(state == QLatin1String("expiring") || state == QLatin1String("expired")) << qPrintable(state);

    const int changesBefore = m_log.ticketsChanged;
    ASSERT_TRUE(waitFor([&] {
        return properties().value(QStringLiteral("State")).toString() == QLatin1String("expired");
    })) << "the tickets did not turn expired";
    EXPECT_GE(QDateTime::currentSecsSinceEpoch(), qint64(listed.issued + 6));
    ASSERT_TRUE(waitFor([&] {
        return !m_log.propertiesChanged.isEmpty() &&
               m_log.propertiesChanged.constLast().value(QStringLiteral("State")).toString() ==
                   QLatin1String("expired");
    })) << "no PropertiesChanged for the expiry";
    EXPECT_GT(m_log.ticketsChanged, changesBefore);

    // A second program of the same user on the same bus (another session's socket directory, so it does not hand
    // over) runs on without the name; the first keeps it.
    const QString ownerBefore = m_connection->interface()->serviceOwner(kService).value();
    QTemporaryDir otherRuntime;
    ::chmod(QFile::encodeName(otherRuntime.path()).constData(), 0700);
    QProcessEnvironment env = m_program.processEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(buildFile(QStringLiteral("bin/tavro")), {});
    ASSERT_TRUE(second.waitForStarted(-1));
    QByteArray errors;
    EXPECT_TRUE(waitWhileRunning(second, [&] {
        errors += second.readAllStandardError();
        return errors.contains("org.tavro.Tavro is already taken on the session bus");
    })) << errors.constData();
    EXPECT_EQ(second.state(), QProcess::Running);
    EXPECT_EQ(m_connection->interface()->serviceOwner(kService).value(), ownerBefore);
    second.terminate();
    second.waitForFinished(-1);
}

/// The bus socket's path in a unix:path= address.
QString socketPath(const QString& address)
{
    const QRegularExpression path(QStringLiteral("unix:path=([^,]+)"));
    return QUrl::fromPercentEncoding(path.match(address).captured(1).toUtf8());
}

/// gdbus asking the bus itself for its id, as the test's user or as nobody; its exit code and output.
std::pair<int, QString> askBus(const QString& address, bool asNobody)
{
    QProcess gdbus;
    gdbus.setProcessChannelMode(QProcess::MergedChannels);
    if (asNobody) {
        gdbus.setChildProcessModifier([] {
            constexpr uid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(125);
        });
    }
    gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--address"), address,
                                          QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.GetId")});
    gdbus.waitForFinished(-1);
    return {gdbus.exitCode(), QString::fromLocal8Bit(gdbus.readAll()).trimmed()};
}

TEST(SessionBusPolicy, AnotherUserCannotConnectEvenWhereTheSocketIsOpen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "becoming another user needs root";
    application();
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << qPrintable(bus.error());
    // The files let everyone reach the socket: what keeps others out is the bus's own check of the peer.
    const QString socket = socketPath(bus.address());
    ASSERT_FALSE(socket.isEmpty()) << qPrintable(bus.address());
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(socket).path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0777), 0);

    const auto [ownCode, ownOutput] = askBus(bus.address(), false);
    EXPECT_EQ(ownCode, 0) << qPrintable(ownOutput);
    const auto [otherCode, otherOutput] = askBus(bus.address(), true);
    EXPECT_NE(otherCode, 125) << "could not become nobody";
    EXPECT_NE(otherCode, 0) << qPrintable(otherOutput);
    EXPECT_FALSE(otherOutput.contains(ownOutput)) << qPrintable(otherOutput);
}

} // namespace

#include "test_bus_interface_x11.moc"
