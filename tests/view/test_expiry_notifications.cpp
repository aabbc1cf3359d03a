// SPDX-License-Identifier: GPL-2.0-or-later
// The monitor's warnings as the desktop's notifications, on a session bus of the test's own with a notification
// server of the test's own: a warning while the window is hidden arrives with the warning box's text, none
// while the window is shown, a failed automatic renewal is told too, the "Get Tickets" action opens the
// get-tickets dialog of the real helper library, and without a server the warning box goes on as before.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/TestKdc.h"
#include "tests/tray/NotificationServer.h"
#include "tests/tray/PrivateSessionBus.h"

#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "dialogs/CTavroMessageBox.h"
#include "platform/DesktopNotifications.h"
#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"
#include "settings/Settings.h"
#include "view/CMainFrame.h"
#include "view/CTavroView.h"
#include "view/ExpiryMonitor.h"
#include "view/TicketCommands.h"
#include "view/ViewGlobals.h"
#include "view/WorkerThreads.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

using namespace tavro::test;

namespace {

const QString kFifteenMinutes = QStringLiteral("Less then 15 minutes left on your Kerberos Five ticket(s)");

PrivateSessionBus* g_bus = nullptr;

/// Whatever the program sent on its connection before this has reached the server when it returns.
void roundTrip()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call));
    ASSERT_TRUE(waitFor([&] { return watcher.isFinished(); }));
}

/// Counts every get-tickets dialog that shows, and cancels it.
class GetTicketsDialogs
{
public:
    GetTicketsDialogs()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A new dialog may well have the address of one that is gone: what counts is its coming into view.
            QSet<QDialog*> visible;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("KinitDialog"))
                    visible.insert(dialog);
            }
            for (QDialog* dialog : visible) {
                if (!m_visible.contains(dialog))
                    ++m_count;
                m_title = dialog->windowTitle();
            }
            m_visible = visible;
            for (QDialog* dialog : visible)
                clickButton(dialog, QDialogButtonBox::Cancel);
        });
        m_timer.start();
    }
    int count() const { return m_count; }
    QString title() const { return m_title; }

private:
    QTimer m_timer;
    QSet<QDialog*> m_visible;
    int m_count = 0;
    QString m_title;
};

/// The real helper library, bound as start-up binds it, and a main window over it.
class ExpiryNotifications : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_bus = new PrivateSessionBus;
        ASSERT_TRUE(g_bus->error().isEmpty()) << g_bus->error().toStdString();
        // Before anything of the process reaches for the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", g_bus->address().toUtf8());
        widgetApplication();
        ASSERT_EQ(BindStartupLibraries(LibraryFiles::installed(), QString(), nullptr), 1);
    }
    static void TearDownTestSuite()
    {
        FreeStartupLibraries();
        QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
        delete g_bus;
        g_bus = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(pTavro_kinit_dlg_ex, nullptr);
        krb5TimeBand = 0;
        krb5WarnStage = 0;
        krb5AlarmShown = 0;
        krb4AlarmShown = 0;
        RenewInProgress = 0;
        AutoRenewTickets = 0;
        BeepEnabled = 0;
        WindowHidden = 0;
        TickGate = 1;
        m_settings = std::make_unique<tavro::Settings>(tavro::RegistryStore({m_directory.path()}, true));
        m_frame = std::make_unique<CMainFrame>(m_settings.get());
        m_view = new CTavroView(m_settings.get());
        m_frame->setView(m_view);
        m_view->setClock([this] { return m_now; });
    }
    void TearDown() override
    {
        WorkerThreads::finishAll();
        m_frame.reset();
        WindowHidden = 0;
        if (krb5Context) {
            pkrb5_free_context(krb5Context);
            krb5Context = nullptr;
        }
        CloseProfileHandle();
    }

    /// Real tickets, and the view's clock where they have `left` seconds to go.
    void ticketsWithLeft(int left)
    {
        ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName()));
        m_view->RebuildTicketTree();
        ASSERT_EQ(ticketSnapshot.krb5.state, TICKETS_VALID);
        m_now = int64_t(ticketSnapshot.krb5.issue_time) + ticketSnapshot.krb5.lifetime - left;
    }

    /// One tick of the monitor; the warning box it shows is read and closed. Empty when none showed.
    QString tickAndCloseTheBox(QString* caption = nullptr)
    {
        QString message;
        whenShown<CTavroMessageBox>([&](CTavroMessageBox* box) {
            message = box->message();
            if (caption)
                *caption = box->windowTitle();
            box->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        m_view->expiryMonitor().ExpiryTick();
        return message;
    }

    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
    QTemporaryDir m_directory;
    tavro::RecordingMessageBoxes m_boxes;
    std::unique_ptr<tavro::Settings> m_settings;
    std::unique_ptr<CMainFrame> m_frame;
    CTavroView* m_view = nullptr;
    int64_t m_now = 0;
};

TEST_F(ExpiryNotifications, AWarningWhileTheWindowIsHiddenArrivesWithTheBoxsTextAndItsActionOpensTheDialog)
{
    NotificationServer server(g_bus->connection());
    ASSERT_TRUE(server.ready());
    ticketsWithLeft(900);
    // In the tray: the frame is not on the screen.
    WindowHidden = 1;

    QString caption;
    const QString message = tickAndCloseTheBox(&caption);
    EXPECT_EQ(message, kFifteenMinutes);
    ASSERT_TRUE(waitFor([&] { return !server.received().empty(); }));
    ASSERT_EQ(server.received().size(), 1u);
    const ReceivedNotification sent = server.received().front();
    EXPECT_EQ(sent.appName, QStringLiteral("Tavro"));
    EXPECT_EQ(sent.appIcon, QStringLiteral("org.tavro.Tavro"));
    EXPECT_EQ(sent.summary, caption);
    EXPECT_EQ(sent.summary, QStringLiteral("Tavro Warning"));
    EXPECT_EQ(sent.body, message);
    EXPECT_EQ(sent.actions, (QStringList{QStringLiteral("get-tickets"), QStringLiteral("Get Tickets")}));
    EXPECT_EQ(sent.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.tavro.Tavro"));

    // Another program's notification and another action of ours open nothing; ours opens the dialog once.
    GetTicketsDialogs dialogs;
    server.invoke(sent.id + 100, QStringLiteral("get-tickets"));
    server.invoke(sent.id, QStringLiteral("default"));
    server.invoke(sent.id, QStringLiteral("get-tickets"));
    ASSERT_TRUE(waitFor([&] { return dialogs.count() >= 1 && !QApplication::activeModalWidget(); }));
    roundTrip();
    EXPECT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.title(), QStringLiteral("Initialize Ticket"));
    EXPECT_TRUE(m_boxes.shown().isEmpty());

    // The next warning takes the place of the first while that is on the screen; once the user closed it, a
    // new one comes.
    krb5AlarmShown = 0;
    EXPECT_EQ(tickAndCloseTheBox(), kFifteenMinutes);
    ASSERT_TRUE(waitFor([&] { return server.received().size() == 2; }));
    EXPECT_EQ(server.received().back().replacesId, sent.id);
    server.close(sent.id, 2);
    roundTrip();
    krb5AlarmShown = 0;
    EXPECT_EQ(tickAndCloseTheBox(), kFifteenMinutes);
    ASSERT_TRUE(waitFor([&] { return server.received().size() == 3; }));
    EXPECT_EQ(server.received().back().replacesId, 0u);
}

TEST_F(ExpiryNotifications, NoNotificationWhileTheWindowIsShown)
{
    NotificationServer server(g_bus->connection());
    ASSERT_TRUE(server.ready());
    ticketsWithLeft(900);
    m_frame->show();
    ASSERT_TRUE(waitFor([&] { return m_frame->isVisible(); }));
    // The view's first rebuild has the real tickets again; the clock stays where it is.
    EXPECT_EQ(tickAndCloseTheBox(), kFifteenMinutes);
    roundTrip();
    EXPECT_TRUE(server.received().empty());
}

TEST_F(ExpiryNotifications, AFailedAutomaticRenewalIsToldWhileTheWindowIsHidden)
{
    NotificationServer server(g_bus->connection());
    ASSERT_TRUE(server.ready());
    // No tickets to renew: the renewal fails and the get-tickets dialog follows on its own.
    GetTicketsDialogs dialogs;
    RenewInProgress = 1;
    RenewOrReacquire(m_view, Requester::Monitor);
    ASSERT_TRUE(waitFor([&] { return !server.received().empty(); }));
    EXPECT_EQ(server.received().front().body,
              QStringLiteral("The automatic renewal of your Kerberos Five ticket(s) failed"));
    EXPECT_EQ(server.received().front().summary, QStringLiteral("Tavro Warning"));
    ASSERT_TRUE(waitFor([&] { return dialogs.count() >= 1 && WorkerThreads::running() == 0; }));
    EXPECT_EQ(dialogs.count(), 1);
    EXPECT_EQ(RenewInProgress.load(), 1);

    // The user's own renewal that fails is no news for the desktop.
    RenewOrReacquire(m_view, Requester::User);
    ASSERT_TRUE(waitFor([&] { return dialogs.count() >= 2 && WorkerThreads::running() == 0; }));
    EXPECT_EQ(dialogs.count(), 2);
    roundTrip();
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(ExpiryNotifications, WithoutANotificationServerTheWarningBoxGoesOnAsBefore)
{
    ticketsWithLeft(900);
    WindowHidden = 1;
    EXPECT_EQ(tickAndCloseTheBox(), kFifteenMinutes);
    EXPECT_EQ(krb5AlarmShown.load(), 1);
    // The call that found nobody has come back; the window goes on ticking.
    roundTrip();
    krb5AlarmShown = 0;
    EXPECT_EQ(tickAndCloseTheBox(), kFifteenMinutes);
}

TEST(DesktopNotificationsWithoutABus, SendNothingAndDoNotBlock)
{
    widgetApplication();
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
    ASSERT_FALSE(none.isConnected());
    tavro::DesktopNotifications notifications(none);
    bool invoked = false;
    QObject::connect(&notifications, &tavro::DesktopNotifications::getTicketsInvoked, [&] { invoked = true; });
    notifications.notify(QStringLiteral("Tavro Warning"), kFifteenMinutes);
    QCoreApplication::processEvents();
    EXPECT_FALSE(invoked);
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

} // namespace
