// SPDX-License-Identifier: GPL-2.0-or-later
// Other programs' ticket requests, with the real helper library and the test KDC: the get-tickets dialog they
// open, its result as their answer, the tree rebuilt afterwards, and requests that overlap.
#include "tests/helper/HelperTestSupport.h"
#include "tests/kdc/TestKdc.h"

#include "app/LibraryBinding.h"
#include "app/SharedProfile.h"
#include "app/TicketSnapshot.h"
#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"
#include "platform/TicketRequestClient.h"
#include "settings/Settings.h"
#include "view/CMainFrame.h"
#include "view/CTavroView.h"
#include "view/TicketRequests.h"
#include "view/ViewGlobals.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

using namespace tavro::test;
using tavro::TicketRequest;

namespace {

/// The debug output's lines that say a request is being handled.
int g_requestLines = 0;

// Qt takes a plain function pointer as its message handler, so the count has to be a global
// instead of a fixture member. The text must match as a whole, and while this handler is installed
// other messages are neither counted nor passed on.
void countRequestLines(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg && message == QLatin1String("Obtain TGT with LParam"))
        ++g_requestLines;
}

/// What the get-tickets dialog showed.
struct Shown
{
    QString objectName;
    QString title;
    QString userName;
    QString realm;
    QString note;
    bool noteVisible = false;
};

// Copies the texts out while the dialog is open, because the tests compare them after it has
// closed. A child that is not found leaves its field empty.
Shown read(QWidget* dialog)
{
    Shown shown;
    shown.objectName = dialog->objectName();
    shown.title = dialog->windowTitle();
    if (auto* edit = child<QLineEdit>(dialog, "userNameEdit"))
        shown.userName = edit->text();
    if (auto* combo = child<QComboBox>(dialog, "realmComboBox"))
        shown.realm = combo->currentText();
    if (auto* label = child<QLabel>(dialog, "noteLabel")) {
        shown.note = label->text();
        // True only while the dialog itself is visible too, so this has to be read before a button
        // closes it.
        shown.noteVisible = label->isVisible();
    }
    return shown;
}

/// Cancels, and counts, every dialog other than `open` that shows while it exists.
class OtherDialogs
{
public:
    // Polls every 10 ms through a timer, so it works only while an event loop runs on the thread
    // that made it. A dialog still visible at the next tick would be counted again: the count
    // tells none from some, not how many.
    explicit OtherDialogs(QDialog* open)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, open] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (dialog && dialog != open && dialog->isVisible()) {
                    ++m_count;
                    // Cancelling keeps an unexpected dialog from blocking the test, which can then
                    // report the count as a failure.
                    clickButton(dialog, QDialogButtonBox::Cancel);
                }
            }
        });
        m_timer.start();
    }
    int count() const { return m_count; }

private:
    QTimer m_timer;
    int m_count = 0;
};

/// Runs a blocking request on a thread of its own while this thread's event loop serves the instance. A thread
/// the race detector can follow: what it wrote is read after the join.
class RequestThread
{
public:
    // The request is captured by copy, so a temporary may be passed. The thread starts inside the
    // initializer list, and a connection must therefore be served by this thread's event loop soon
    // after.
    explicit RequestThread(const TicketRequest& request)
        : m_thread([this, request] {
              m_result = tavro::requestTickets(request, &m_error);
              m_finished = true;
          })
    {
    }
    ~RequestThread()
    {
        // Reached when a test ends before result() was called: destroying a std::thread that is
        // still joinable would terminate the program.
        if (m_thread.joinable())
            m_thread.join();
    }
    bool finished() const { return m_finished.load(); }
    /// Waits, serving, until the answer has come; then gives it.
    std::optional<qint32> result()
    {
        // The largest int serves as a practically unlimited wait, since the answer comes only
        // after the dialog has been handled. Joining straight away would stop the event loop that
        // has to produce that answer. Call this once per object, because a second join would
        // throw.
        EXPECT_TRUE(waitFor([this] { return finished(); }, std::numeric_limits<int>::max()));
        m_thread.join();
        EXPECT_EQ(m_error, QString());
        return m_result;
    }

private:
    std::optional<qint32> m_result;
    QString m_error;
    std::atomic<bool> m_finished{false};
    // Declared last so that the result, the error text and the flag exist before the thread that
    // writes them starts.
    std::thread m_thread;
};

/// The real helper library, bound as start-up binds it, and a main window that is not shown.
class TicketRequests : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        widgetApplication();
        ASSERT_EQ(BindStartupLibraries(LibraryFiles::installed(), QString(), nullptr), 1);
    }
    static void TearDownTestSuite() { FreeStartupLibraries(); }

    void SetUp() override
    {
        ASSERT_NE(pTavro_kinit_dlg_ex, nullptr);
        // Settings live in a temporary directory of this test, so neither the user's own settings
        // nor another test's can influence it.
        m_settings = std::make_unique<tavro::Settings>(tavro::RegistryStore({m_directory.path()}, true));
        m_frame = std::make_unique<CMainFrame>(m_settings.get());
        m_view = new CTavroView(m_settings.get());
        m_frame->setView(m_view);
        g_requestLines = 0;
        // Installed last and taken out first in TearDown, so messages from building or destroying
        // the window do not count.
        m_previousHandler = qInstallMessageHandler(&countRequestLines);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        m_frame.reset();
        // The next test has a cache and a configuration of its own, which an old context would not see.
        if (krb5Context) {
            // Called through a pointer bound from the library, so it must run before
            // TearDownTestSuite frees the libraries. Clearing the global afterwards keeps the next
            // test from using or freeing the old context.
            pkrb5_free_context(krb5Context);
            krb5Context = nullptr;
        }
        CloseProfileHandle();
    }

    // The placeholder keeps a tree that was never built apart from one that was built and says
    // there are no tickets.
    QString rootText() const
    {
        QTreeWidgetItem* root = m_view->tree()->topLevelItem(0);
        return root ? root->text(0) : QStringLiteral("(no tree)");
    }

    const TestKdc& m_kdc = TestKdc::shared();
    KerberosEnvironment m_krb5{m_kdc};
    QTemporaryDir m_directory;
    tavro::RecordingMessageBoxes m_boxes;
    std::unique_ptr<tavro::Settings> m_settings;
    std::unique_ptr<CMainFrame> m_frame;
    CTavroView* m_view = nullptr;
    QtMessageHandler m_previousHandler = nullptr;
};

struct FillCase
{
    const char* name;
    QByteArray title; ///< "{long}" is 200 letters
    bool userAndRealm;
    QByteArray note; ///< "{long}" is 300 letters
    QString shownTitle;
    QString shownNote;
};

class RequestFillsTheDialog : public TicketRequests, public testing::WithParamInterface<FillCase>
{
};

// Expands the note alone; the long title has its own length and letter where the request is built.
// The marker must be the whole text.
QByteArray expand(const QByteArray& text)
{
    return text == "{long}" ? QByteArray(300, 'n') : text;
}

// The call blocks until the dialog closes, so the handler that reads and cancels it is set up
// beforehand. Cancelling gives the answer 0.
TEST_P(RequestFillsTheDialog, WithItsTextsEachCutToItsField)
{
    const FillCase& c = GetParam();
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("request"));
    m_kdc.addPrincipal(name);
    TicketRequest request{c.title == "{long}" ? QByteArray(200, 't') : c.title, {}, {}, expand(c.note)};
    if (c.userAndRealm) {
        request.username = name.toUtf8();
        request.realm = m_kdc.realm.toUtf8();
    }
    std::optional<Shown> shown;
    whenShown<QDialog>([&](QDialog* dialog) {
        shown = read(dialog);
        // Nothing holds the ticket lock while the dialog is open.
        EXPECT_FALSE(ticketSnapshot.lock.heldByCurrentThread());
        // The check above covers this thread; this one also catches a lock held by another thread.
        // The zero timeout makes it fail at once instead of blocking the window, and a lock it did
        // get is given back.
        if (ticketSnapshot.lock.tryAcquire(std::chrono::milliseconds(0)))
            ticketSnapshot.lock.release();
        else
            ADD_FAILURE() << "the ticket lock is held while the dialog is open";
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(RequestTicketsMessage(m_view, request), 0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->objectName, QStringLiteral("KinitDialog"));
    EXPECT_EQ(shown->title, c.shownTitle);
    if (c.userAndRealm) {
        EXPECT_EQ(shown->userName, name);
        EXPECT_EQ(shown->realm, m_kdc.realm);
    }
    EXPECT_EQ(shown->note, c.shownNote);
    EXPECT_EQ(shown->noteVisible, !c.shownNote.isEmpty());
    EXPECT_EQ(g_requestLines, 1);
}

// In the last case a title of 200 letters must show as 127 and a note of 300 as 267, so both
// inputs exceed what the dialog takes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestFillsTheDialog,
    testing::Values(FillCase{"all_four", "Mail needs tickets", true, "The mail client asks for tickets.",
                             QStringLiteral("Mail needs tickets"), QStringLiteral("The mail client asks for tickets.")},
                    FillCase{"empty_title", "", true, "", QString(), QString()},
                    FillCase{"title_and_note_only", "Backup", false, "Nightly backup", QStringLiteral("Backup"),
                             QStringLiteral("Nightly backup")},
                    FillCase{"texts_past_their_fields", "{long}", true, "{long}", QString(127, QLatin1Char('t')),
                             QString(267, QLatin1Char('n'))}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(TicketRequests, CancelledDialogAnswersZeroAndTheTreeIsRebuiltAfterwards)
{
    // Building the tree first gives a known starting text, so the principal seen at the end can
    // come only from a later rebuild.
    m_view->RebuildTicketTree();
    ASSERT_EQ(rootText(), QStringLiteral(" No Tickets/Tokens "));
    // Tickets that come while the dialog is open, from elsewhere: only a rebuild after it shows them.
    whenShown<QDialog>([&](QDialog* dialog) {
        EXPECT_TRUE(m_kdc.kinit(m_kdc.userPrincipal, m_kdc.userPassword, m_krb5.cacheName()));
        clickButton(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(RequestTicketsMessage(m_view, {"Tickets, please", "", "", ""}), 0);
    EXPECT_EQ(rootText(), m_kdc.userPrincipal);
}

TEST_F(TicketRequests, TicketsObtainedAnswerTheDialogsResultAndLeaveTheMonitorAlone)
{
    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("obtained"));
    const QString password = m_kdc.addPrincipal(name);
    m_view->RebuildTicketTree();
    ASSERT_EQ(rootText(), QStringLiteral(" No Tickets/Tokens "));
    krb4AlarmShown = 1;
    krb5AlarmShown = 1;
    RenewInProgress = 1;
    whenShown<QDialog>([&](QDialog* dialog) {
        // Only the password is typed: the user name and realm have to come from the request for
        // the dialog to succeed.
        child<QLineEdit>(dialog, "passwordEdit")->setText(password);
        clickButton(dialog, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(RequestTicketsMessage(m_view, {"", name.toUtf8(), m_kdc.realm.toUtf8(), ""}), 1);
    EXPECT_EQ(rootText(), name + QLatin1Char('@') + m_kdc.realm);
    // Unlike the Get command, a request resets no monitoring state.
    EXPECT_EQ(krb4AlarmShown.load(), 1);
    EXPECT_EQ(krb5AlarmShown.load(), 1);
    EXPECT_EQ(RenewInProgress.load(), 1);
    // These marks are globals that this fixture's SetUp does not reset, so they are cleared here
    // for the tests that follow.
    krb4AlarmShown = 0;
    krb5AlarmShown = 0;
    RenewInProgress = 0;
}

// Each client's request travels over the local socket to the instance, whose signal puts it into
// the queue; the queue opens one dialog at a time and its result goes back to the waiting client.
// The handlers run nested inside the first client's result().
TEST_F(TicketRequests, OverlappingRequestsTakeTheirTurnsAndAClientThatLeftIsDropped)
{
    tavro::SingleInstance instance;
    QString error;
    ASSERT_TRUE(instance.listen(&error)) << error.toStdString();
    auto* queue = new TicketRequestQueue(m_view);
    QObject::connect(&instance, &tavro::SingleInstance::ticketRequested, queue, &TicketRequestQueue::enqueue);

    const QString name = TestKdc::uniquePrincipalName(QStringLiteral("second"));
    const QString password = m_kdc.addPrincipal(name);
    const QByteArray user = name.toUtf8();
    const QByteArray realm = m_kdc.realm.toUtf8();
    std::unique_ptr<RequestThread> second;
    QStringList titles;
    bool firstChecked = false;
    bool secondChecked = false;

    whenShown<QDialog>([&](QDialog* first) {
        titles << first->windowTitle();
        // Two more requests come while this dialog is open: they wait. (No ASSERT here: the dialog must close.)
        const OtherDialogs stacked(first);
        second = std::make_unique<RequestThread>(TicketRequest{"Second", user, realm, ""});
        // Waiting for the count before sending the third request fixes the order: one waiting,
        // then two, then one again once the third has left.
        EXPECT_TRUE(waitFor([&] { return queue->waiting() == 1; }));
        // A bare socket stands in for the third client because it can be dropped midway, whereas a
        // RequestThread blocks until its answer.
        QLocalSocket third;
        third.connectToServer(tavro::SingleInstance::socketPath());
        EXPECT_TRUE(third.waitForConnected(60000));
        third.write(*tavro::encodeTicketRequest({"Third", user, realm, ""}));
        third.flush();
        EXPECT_TRUE(waitFor([&] { return queue->waiting() == 2; }));
        // The third one's program gives up before its turn.
        third.abort();
        EXPECT_TRUE(waitFor([&] { return queue->waiting() == 1; }));
        EXPECT_TRUE(queue->dialogOpen());
        EXPECT_FALSE(second->finished());
        EXPECT_EQ(stacked.count(), 0) << "a request's dialog opened over another one";
        firstChecked = true;

        // Set up before the first dialog is cancelled, since closing that one lets the second
        // request's dialog open.
        whenShown<QDialog>([&](QDialog* next) {
            titles << next->windowTitle();
            // A request leaves the queue before its dialog opens, so the one being handled does
            // not count as waiting.
            EXPECT_EQ(queue->waiting(), 0);
            child<QLineEdit>(next, "passwordEdit")->setText(password);
            clickButton(next, QDialogButtonBox::Ok);
            secondChecked = true;
        });
        clickButton(first, QDialogButtonBox::Cancel);
    });
    // Started after the handler is in place; result() then runs the event loop that serves all
    // three clients.
    RequestThread firstClient({"First", user, realm, ""});
    EXPECT_EQ(firstClient.result(), 0);
    ASSERT_TRUE(firstChecked);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->result(), 1);
    EXPECT_TRUE(secondChecked);
    EXPECT_FALSE(queue->dialogOpen());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(rootText(), name + QLatin1Char('@') + m_kdc.realm);
    // Three requests arrived but two were handled: the one whose client left never reached a
    // dialog.
    EXPECT_EQ(g_requestLines, 2);
}

} // namespace
