// SPDX-License-Identifier: GPL-2.0-or-later
// The view's ticket commands with the real helper library and the test KDC: import from the logon session,
// renew with its fallbacks, get, destroy, destroy at exit, and the menu's import rule. Every box goes to the
// recording sink; the helper's dialogs are driven as a user would.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/TestKdc.h"
#include "tests/view/ViewTestSupport.h"

#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "platform/RegistryStore.h"
#include "settings/Settings.h"
#include "view/CMainFrame.h"
#include "view/CTavroView.h"
#include "view/CommandIds.h"
#include "view/TicketCommands.h"
#include "view/ViewGlobals.h"
#include "view/WorkerThreads.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>

#include <QTreeWidget>
#include <ctime>

#include <atomic>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using tavro::MessageAnswer;
using tavro::MessageButtons;
using tavro::MessageIcon;
using tavro::RegistryStore;
using tavro::test::child;
using tavro::test::clickButton;
using tavro::test::KerberosEnvironment;
using tavro::test::ScopedEnv;
using tavro::test::TestKdc;
using tavro::test::waitUntil;
using tavro::test::whenShown;

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");
const QString kReplaceQuestion =
    QStringLiteral("You are about to replace your existing ticket(s)\nwith a ticket imported from the Windows "
                   "credential cache!");
const QString kDestroyQuestion = QStringLiteral("You are about to destroy your ticket(s)!");

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The snapshot's Kerberos 5 record, read under the lock.
TicketInfo krb5Record()
{
    TicketLocker locker(ticketSnapshot.lock);
    return ticketSnapshot.krb5;
}

/// Calls `handler` with the helper library's dialog of this object name once it shows.
void whenDialogShown(const QString& name, std::function<void(QDialog*)> handler)
{
    whenShown<QDialog>([name, handler](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), name);
        handler(dialog);
    });
}

class TicketCommands : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        tavro::test::widgetApplication();
        // A box shown, or a dialog or thread started, by a holder of the ticket lock ends the test with a report.
        InstallTicketLockCheck();
        // Bound once for the whole run; a logon-session cache is named, so logon-session support is on.
        // Each test names its own cache in the settings, which the helper library reads at every call.
        ASSERT_EQ(BindStartupLibraries(LibraryFiles::installed(), QStringLiteral("FILE:/nonexistent"), nullptr), 1);
        ASSERT_NE(hKrb5Lib, nullptr);
        ASSERT_NE(hSecur32Lib, nullptr);
    }

    void SetUp() override
    {
        ClearTicketSnapshot();
        lsaImported = 0;
        RenewInProgress = 0;
        krb4AlarmShown = 0;
        krb5AlarmShown = 0;
        krb4TimeBand = 0;
        krb5TimeBand = 0;
        m_logonCache = QStringLiteral("FILE:") + logonCachePath();
        ASSERT_TRUE(
            RegistryStore::currentUser().setString(kSettingsKey, QStringLiteral("LogonSessionCache"), m_logonCache));
        m_frame = std::make_unique<CMainFrame>(&m_settings);
        m_view = new CTavroView(&m_settings);
        m_frame->setView(m_view);
    }

    void TearDown() override
    {
        waitUntil([] { return WorkerThreads::running() == 0; });
        m_frame.reset();
        // The next test has a cache of its own, which a context made now would not see.
        if (krb5Context) {
            pkrb5_free_context(krb5Context);
            krb5Context = nullptr;
        }
        CloseProfileHandle();
        RegistryStore store = RegistryStore::currentUser();
        store.deleteValue(kSettingsKey, QStringLiteral("LogonSessionCache"));
        store.deleteValue(kSettingsKey, QStringLiteral("DestroyTicketsOnExit"));
    }

    QString logonCachePath() const { return m_krb5.directory() + QStringLiteral("/logon_cc"); }

    /// Tickets of the shared user, with kinit options such as a lifetime ("-l", "1h").
    void kinitUser(const QString& cache, const QStringList& options)
    {
        ASSERT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, cache, options));
    }

    /// Tickets of a principal of this test alone in the default cache; returns its name.
    QString kinitOther(const QStringList& options = {QStringLiteral("-l"), QStringLiteral("1h")})
    {
        const QString name = TestKdc::uniquePrincipalName(QStringLiteral("commands"));
        EXPECT_TRUE(m_kdc.kinit(name, m_kdc.addPrincipal(name), m_krb5.cacheName(), options));
        return name + QLatin1Char('@') + m_kdc.realm;
    }

    /// The snapshot as the window last saw it.
    void rebuild()
    {
        m_view->RebuildTicketTree();
        ASSERT_GT(m_view->tree()->topLevelItemCount(), 0);
    }

    QString treeRoot() const
    {
        return m_view->tree()->topLevelItemCount() ? m_view->tree()->topLevelItem(0)->text(0) : QString();
    }

    void waitForWorkers()
    {
        waitUntil([] { return WorkerThreads::running() == 0; });
    }

    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
    QString m_logonCache;
    tavro::Settings m_settings{RegistryStore::currentUser()};
    tavro::RecordingMessageBoxes m_boxes;
    std::unique_ptr<CMainFrame> m_frame;
    CTavroView* m_view = nullptr;
};

TEST_F(TicketCommands, ImportOfTheSamePrincipalAsksNothing)
{
    kinitUser(m_krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("1h")});
    kinitUser(m_logonCache, {QStringLiteral("-l"), QStringLiteral("2h")});
    RenewInProgress = 1;
    krb4AlarmShown = 1;
    krb5AlarmShown = 1;

    ImportFromLogonSession(m_view);

    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(lsaImported.load(), 1);
    EXPECT_EQ(RenewInProgress.load(), 0);
    EXPECT_EQ(krb4AlarmShown.load(), 0);
    EXPECT_EQ(krb5AlarmShown.load(), 0);
    // The logon session's two-hour tickets, and the tree rebuilt from them.
    EXPECT_NEAR(krb5Record().lifetime, 7200, tavro::test::kClockSlack);
    EXPECT_EQ(treeRoot(), m_kdc.userPrincipal);
}

struct ReplaceCase
{
    const char* what;
    MessageAnswer answer;
    bool replaced;
};

class ImportReplacing : public TicketCommands, public testing::WithParamInterface<ReplaceCase>
{
};

TEST_P(ImportReplacing, TicketsOfAnotherPrincipalAreReplacedOnlyAfterTheQuestion)
{
    const QString other = kinitOther();
    kinitUser(m_logonCache, {QStringLiteral("-l"), QStringLiteral("2h")});
    const QByteArray before = fileBytes(m_krb5.cachePath());
    ASSERT_FALSE(before.isEmpty());
    m_boxes.setNextAnswer(GetParam().answer);

    ImportFromLogonSession(m_view);

    const QList<tavro::MessageRequest> shown = m_boxes.shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, kReplaceQuestion);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Tavro32"));
    EXPECT_EQ(shown[0].buttons, MessageButtons::OkCancel);
    if (GetParam().replaced) {
        EXPECT_EQ(QString::fromLocal8Bit(krb5Record().principal), m_kdc.userPrincipal);
        EXPECT_EQ(treeRoot(), m_kdc.userPrincipal);
        EXPECT_EQ(lsaImported.load(), 1);
    } else {
        EXPECT_EQ(fileBytes(m_krb5.cachePath()), before);
        EXPECT_EQ(QString::fromLocal8Bit(krb5Record().principal), other);
        EXPECT_EQ(lsaImported.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ImportReplacing,
                         testing::Values(ReplaceCase{"cancel", MessageAnswer::Cancel, false},
                                         ReplaceCase{"ok", MessageAnswer::Ok, true}),
                         [](const testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.what); });

TEST_F(TicketCommands, ImportFromALogonSessionWithoutTicketsDoesNothing)
{
    kinitOther();
    const QByteArray before = fileBytes(m_krb5.cachePath());
    ASSERT_FALSE(QFile::exists(logonCachePath()));

    ImportFromLogonSession(m_view);

    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(fileBytes(m_krb5.cachePath()), before);
    EXPECT_EQ(lsaImported.load(), 0);
    EXPECT_EQ(WorkerThreads::running(), 0);
}

// A logon session that names a principal but holds no ticket-granting ticket has nothing the library imports.
TEST_F(TicketCommands, AnImportTheLibraryRefusesIsReportedWithItsReason)
{
    kinitUser(m_logonCache, {QStringLiteral("-S"), QStringLiteral("kadmin/changepw")});
    lsaImported = 1;

    ImportFromLogonSession(m_view);

    const QList<tavro::MessageRequest> shown = m_boxes.shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("There is a problem importing tickets!"));
    EXPECT_EQ(shown[0].caption, QStringLiteral("Tavro32"));
    EXPECT_EQ(shown[0].icon, MessageIcon::Error);
    EXPECT_TRUE(shown[0].detail.startsWith(QStringLiteral("The logon-session cache"))) << shown[0].detail.toStdString();
    EXPECT_EQ(lsaImported.load(), 0);
    EXPECT_FALSE(QFile::exists(m_krb5.cachePath()));
    EXPECT_EQ(treeRoot(), QStringLiteral(" No Tickets/Tokens "));
}

// The KDC may be slow to answer: the window does not wait for it.
TEST_F(TicketCommands, RenewGivesRenewableTicketsNewTimesWhileTheWindowGoesOn)
{
    kinitUser(m_krb5.cacheName(),
              {QStringLiteral("-l"), QStringLiteral("1h"), QStringLiteral("-r"), QStringLiteral("2d")});
    rebuild();
    const TicketInfo before = krb5Record();
    ASSERT_NE(before.renew_till, 0u);
    RenewInProgress = 1;
    krb5AlarmShown = 1;
    tavro::test::HoldingRelay relay(m_kdc.realm, m_kdc.kdcPort);
    ScopedEnv config("KRB5_CONFIG", relay.krb5Config());
    // The renewed tickets are issued at the renewal, which must fall on a later second than the first tickets'.
    tavro::test::waitUntilTheKdcClockPasses(std::time_t(before.issue_time));

    m_frame->runCommand(ID_RENEW_TICKETS);
    // Back from the command while the KDC's answer is still held.
    ASSERT_TRUE(relay.waitForHeldReply());
    relay.release();
    waitForWorkers();

    EXPECT_EQ(m_boxes.texts(), QStringList());
    const TicketInfo after = krb5Record();
    EXPECT_EQ(after.state, TICKETS_VALID);
    EXPECT_STREQ(after.principal, before.principal);
    EXPECT_GT(after.issue_time, before.issue_time);
    EXPECT_EQ(after.issue_time + after.renew_till, before.issue_time + before.renew_till);
    EXPECT_EQ(RenewInProgress.load(), 0);
    EXPECT_EQ(krb5AlarmShown.load(), 0);
    EXPECT_EQ(lsaImported.load(), 0);
    EXPECT_EQ(treeRoot(), m_kdc.userPrincipal);
}

TEST_F(TicketCommands, RenewOfTheLogonSessionsTicketsFallsBackToAnImport)
{
    // Not renewable, and of the logon session's principal.
    kinitUser(m_krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("1h")});
    kinitUser(m_logonCache, {QStringLiteral("-l"), QStringLiteral("2h")});
    rebuild();
    ASSERT_EQ(krb5Record().renew_till, 0u);
    RenewInProgress = 1;

    m_frame->runCommand(ID_RENEW_TICKETS);
    waitForWorkers();

    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(lsaImported.load(), 1);
    // The import's success ends the failed renewal's mark.
    EXPECT_EQ(RenewInProgress.load(), 0);
    EXPECT_NEAR(krb5Record().lifetime, 7200, tavro::test::kClockSlack);
    EXPECT_EQ(treeRoot(), m_kdc.userPrincipal);
}

TEST_F(TicketCommands, RenewOfOtherTicketsFallsBackToTheGetTicketsDialog)
{
    const QString other = kinitOther();
    kinitUser(m_logonCache, {QStringLiteral("-l"), QStringLiteral("2h")});
    rebuild();
    const QByteArray before = fileBytes(m_krb5.cachePath());
    // As after a failed automatic renewal.
    RenewInProgress = 1;

    QString userName;
    QString realm;
    bool shown = false;
    whenDialogShown(QStringLiteral("KinitDialog"), [&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Initialize Ticket"));
        userName = child<QLineEdit>(dialog, "userNameEdit")->text();
        realm = child<QComboBox>(dialog, "realmComboBox")->currentText();
        shown = true;
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    RenewOrReacquire(m_view, Requester::Monitor);
    waitUntil([&] { return shown && WorkerThreads::running() == 0; });

    EXPECT_EQ(userName + QLatin1Char('@') + realm, other);
    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(fileBytes(m_krb5.cachePath()), before);
    EXPECT_EQ(RenewInProgress.load(), 1);
    EXPECT_EQ(lsaImported.load(), 0);
}

TEST_F(TicketCommands, GetTicketsThroughTheDialogStartsTheMonitorAfresh)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("getcmd"));
    const QString password = m_kdc.addPrincipal(name);
    lsaImported = 1;
    RenewInProgress = 1;
    krb4AlarmShown = 1;
    krb5AlarmShown = 1;
    whenDialogShown(QStringLiteral("KinitDialog"), [&](QDialog* dialog) {
        child<QLineEdit>(dialog, "userNameEdit")->setText(name);
        child<QLineEdit>(dialog, "passwordEdit")->setText(password);
        clickButton(dialog, QDialogButtonBox::Ok);
    });

    m_frame->runCommand(ID_GET_TICKETS);

    EXPECT_EQ(m_boxes.texts(), QStringList());
    const QString principal = name + QLatin1Char('@') + m_kdc.realm;
    EXPECT_TRUE(m_kdc.klist(m_krb5.cacheName()).contains(QStringLiteral("Default principal: ") + principal));
    EXPECT_EQ(treeRoot(), principal);
    EXPECT_EQ(lsaImported.load(), 0);
    EXPECT_EQ(RenewInProgress.load(), 0);
    EXPECT_EQ(krb4AlarmShown.load(), 0);
    EXPECT_EQ(krb5AlarmShown.load(), 0);
}

TEST_F(TicketCommands, ChangePasswordOpensItsDialogForTheCurrentPrincipal)
{
    const QString other = kinitOther();
    rebuild();
    QString principal;
    whenDialogShown(QStringLiteral("ChangePasswordDialog"), [&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Change Password"));
        principal = child<QLineEdit>(dialog, "userNameEdit")->text() + QLatin1Char('@') +
                    child<QComboBox>(dialog, "realmComboBox")->currentText();
        clickButton(dialog, QDialogButtonBox::Cancel);
    });

    m_frame->runCommand(ID_CHANGE_PASSWORD);

    EXPECT_EQ(principal, other);
    EXPECT_EQ(m_boxes.texts(), QStringList());
}

// The time host may keep the answer for seconds; the window must not wait with it.
TEST_F(TicketCommands, SynchronizeTimeWaitsForTheTimeHostOffTheWindowThread)
{
    // A time host that takes the question and never answers.
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
    ScopedEnv timeHost("TIMEHOST", host);

    bool returned = false;
    bool returnedBeforeTheBox = false;
    QString text;
    // The helper library's own box, shown on the window thread.
    whenShown<QMessageBox>([&](QMessageBox* box) {
        returnedBeforeTheBox = returned;
        text = box->text();
        box->accept();
    });
    m_frame->runCommand(ID_SYNCHRONIZE_TIME);
    returned = true;
    waitUntil([&] { return !text.isEmpty() && WorkerThreads::running() == 0; });
    ::close(socket);

    EXPECT_TRUE(returnedBeforeTheBox);
    EXPECT_EQ(text, QStringLiteral("The time host %1 did not answer.").arg(host));
}

struct DestroyCase
{
    const char* what;
    MessageAnswer answer;
    bool destroyed;
};

class DestroyWithTickets : public TicketCommands, public testing::WithParamInterface<DestroyCase>
{
};

TEST_P(DestroyWithTickets, AsksFirst)
{
    kinitUser(m_krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("1h")});
    rebuild();
    m_view->tree()->topLevelItem(0)->setExpanded(true);
    ASSERT_EQ(m_view->expandMemory().root, 2);
    lsaImported = 1;
    RenewInProgress = 1;
    m_boxes.setNextAnswer(GetParam().answer);

    m_frame->runCommand(ID_DESTROY_TICKETS);

    const QList<tavro::MessageRequest> shown = m_boxes.shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, kDestroyQuestion);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Tavro32"));
    EXPECT_EQ(shown[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(QFile::exists(m_krb5.cachePath()), !GetParam().destroyed);
    EXPECT_EQ(m_view->expandMemory().root, GetParam().destroyed ? 0 : 2);
    if (GetParam().destroyed)
        EXPECT_EQ(treeRoot(), QStringLiteral(" No Tickets/Tokens "));
    // Either way.
    EXPECT_EQ(lsaImported.load(), 0);
    EXPECT_EQ(RenewInProgress.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, DestroyWithTickets,
                         testing::Values(DestroyCase{"cancel", MessageAnswer::Cancel, false},
                                         DestroyCase{"ok", MessageAnswer::Ok, true}),
                         [](const testing::TestParamInfo<DestroyCase>& info) { return std::string(info.param.what); });

// The snapshot decides: a cache the window has not seen yet is not destroyed, and nothing is asked.
TEST_F(TicketCommands, DestroyWithoutTicketsOnlyClearsTheMarks)
{
    kinitUser(m_krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("1h")});
    lsaImported = 1;
    RenewInProgress = 1;

    // The menu greys the command then; the tray menu and the tool bar may lag behind.
    m_view->OnCommand(ID_DESTROY_TICKETS);

    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_TRUE(QFile::exists(m_krb5.cachePath()));
    EXPECT_EQ(lsaImported.load(), 0);
    EXPECT_EQ(RenewInProgress.load(), 0);
}

struct ExitCase
{
    const char* what;
    bool option;
    bool tickets;
    bool destroyed;
};

class DestroyAtExit : public TicketCommands, public testing::WithParamInterface<ExitCase>
{
};

TEST_P(DestroyAtExit, DestroysOnlyWithTheOptionAndTickets)
{
    const ExitCase& c = GetParam();
    if (c.tickets)
        kinitUser(m_krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("1h")});
    ASSERT_TRUE(m_settings.setDword(QStringLiteral("DestroyTicketsOnExit"), c.option ? 1 : 0));
    // Shown, the view takes its options from the settings and builds its tree.
    m_frame->show();
    waitUntil([this] { return m_view->tree()->topLevelItemCount() > 0; });
    ASSERT_EQ(m_view->destroyOnExit(), c.option);

    m_frame.reset();

    EXPECT_EQ(QFile::exists(m_krb5.cachePath()), c.tickets && !c.destroyed);
    // Destroying a cache that is not there fails, and would be reported: without tickets nothing was tried.
    EXPECT_EQ(m_boxes.texts(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, DestroyAtExit,
                         testing::Values(ExitCase{"option_and_tickets", true, true, true},
                                         ExitCase{"option_without_tickets", true, false, false},
                                         ExitCase{"tickets_without_option", false, true, false}),
                         [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.what); });

// The commands wait for the lock without limit: one held elsewhere delays them and ends in no box.
TEST_F(TicketCommands, ACommandWaitsForTheTicketLock)
{
    kinitUser(m_krb5.cacheName(), {QStringLiteral("-l"), QStringLiteral("1h")});
    kinitUser(m_logonCache, {QStringLiteral("-l"), QStringLiteral("2h")});
    rebuild();
    const QByteArray before = fileBytes(m_krb5.cachePath());

    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        TicketLocker locker(ticketSnapshot.lock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    ASSERT_TRUE(WorkerThreads::start(m_view, &ImportFromLogonSession));
    // Whatever the worker got to, it cannot have touched the tickets without the lock.
    EXPECT_EQ(fileBytes(m_krb5.cachePath()), before);
    release.set_value();
    holder.join();
    waitForWorkers();

    EXPECT_EQ(m_boxes.texts(), QStringList());
    EXPECT_EQ(lsaImported.load(), 1);
    EXPECT_NEAR(krb5Record().lifetime, 7200, tavro::test::kClockSlack);
}

// A worker that waits for the window thread when the window goes: the view's end serves its call, and what
// the worker would start then is refused.
TEST_F(TicketCommands, TheViewsEndServesAWorkerWaitingForTheWindow)
{
    std::atomic<int> started{-1};
    ASSERT_TRUE(WorkerThreads::start(m_view, [&started](CTavroView* view) {
        view->sendCommand(ID_UPDATE_DISPLAY);
        started = WorkerThreads::start(view, &AcquireViaDialog) ? 1 : 0;
    }));

    // No event loop runs here before the end.
    m_frame.reset();

    EXPECT_EQ(WorkerThreads::running(), 0);
    EXPECT_EQ(started.load(), 0);
    EXPECT_EQ(m_boxes.texts(), QStringList());
}

// File/Exit while a worker's get-tickets dialog is open: the dialog ends with the event loops, as cancelled.
TEST_F(TicketCommands, ExitWhileAWorkersDialogIsOpen)
{
    bool shown = false;
    whenDialogShown(QStringLiteral("KinitDialog"), [&shown](QDialog*) {
        shown = true;
        QCoreApplication::quit();
    });
    ASSERT_TRUE(WorkerThreads::start(m_view, &AcquireViaDialog));
    QCoreApplication::exec();
    // What the application does after its event loop, before the window goes.
    WorkerThreads::finishAll();

    EXPECT_TRUE(shown);
    EXPECT_EQ(WorkerThreads::running(), 0);
    EXPECT_FALSE(QFile::exists(m_krb5.cachePath()));
    EXPECT_EQ(m_boxes.texts(), QStringList());
}

struct ImportMenuCase
{
    const char* what;
    bool logonTickets;
    bool defaultIsLogonCache;
    bool enabled;
};

class ImportMenuItem : public TicketCommands, public testing::WithParamInterface<ImportMenuCase>
{
};

TEST_P(ImportMenuItem, IsEnabledWhenTheLogonSessionHasTicketsForAnotherCache)
{
    const ImportMenuCase& c = GetParam();
    if (c.logonTickets)
        kinitUser(m_logonCache, {QStringLiteral("-l"), QStringLiteral("1h")});
    std::optional<ScopedEnv> cache;
    if (c.defaultIsLogonCache)
        cache.emplace("KRB5CCNAME", m_logonCache);
    // The listing makes the context that the menu asks for the default cache's name.
    rebuild();

    m_frame->updateCommandStates();

    EXPECT_EQ(m_frame->action(ID_IMPORT_TICKETS)->isEnabled(), c.enabled);
    EXPECT_EQ(m_boxes.texts(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportMenuItem,
                         testing::Values(ImportMenuCase{"logon_tickets", true, false, true},
                                         ImportMenuCase{"no_logon_tickets", false, false, false},
                                         ImportMenuCase{"default_cache_is_the_logon_session", true, true, false}),
                         [](const testing::TestParamInfo<ImportMenuCase>& info) {
                             return std::string(info.param.what);
                         });

} // namespace
