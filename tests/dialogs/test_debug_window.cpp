// SPDX-License-Identifier: GPL-2.0-or-later
// The debug window with the real Kerberos 4 library: its lines from any thread, the log file, the copy to
// the clipboard, and how Cancel, Escape, the close box and Enter dismiss it.
#include "tests/dialogs/DialogTestSupport.h"

#include "app/HelperReasons.h"
#include "app/LibraryBinding.h"
#include "dialogs/CTavroDebugWindow.h"
#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

// The Kerberos 4 library's category: what the tests log here stands for lines of the library.
Q_LOGGING_CATEGORY(lcLibraryLines, "tavro.krb4")
Q_LOGGING_CATEGORY(lcHelperReasons, TAVRO_HELPER_REASON_CATEGORY)

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives a text of its own, so a missing log is not taken for an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// An open debug window writes what the Kerberos 4 library logs to its list and, where it has a
// path, to a file. Each test gets its own folder, settings, message record and window, while the
// library is bound once for the suite. Its debug switches and Qt's logging are shared by the whole
// process, so TearDown has to reset what a test leaves on.
class DebugWindowTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Must come before the first fixture is made: the window is a member of it, and Qt allows
        // no widget without an application. SetUp would be too late.
        tavro::test::dialogApplication();
        const QByteArray library = QFile::encodeName(LibraryFiles::installed().krb4);
        // Fills the function pointers the tests call, such as ptf_close and pset_krb_debug, so it
        // has to succeed before any test runs.
        ASSERT_EQ(BindLibraryFunctions(library.constData(), krb4Functions, &hKrb4Lib, nullptr, 1, 0, 1), 1)
            << library.constData();
    }
    static void TearDownTestSuite()
    {
        UnbindLibraryFunctions(krb4Functions, hKrb4Lib);
        // Cleared so that no stale handle is left behind after the library is gone.
        hKrb4Lib = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Starts as 1, so that the tests can tell Cancel, which writes 0, from Enter, which leaves
        // it alone.
        ASSERT_TRUE(m_settings.setDword(QStringLiteral("DebugWindow"), 1));
    }
    void TearDown() override
    {
        // The window goes first: switching the debug output off makes the library log lines of its
        // own, and these should not reach a window that is being put away.
        m_window.destroyWindow();
        pset_krb_debug(0);
        pset_krb_ap_req_debug(0);
    }

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    QListWidget* list() const { return m_window.findChild<QListWidget*>(QStringLiteral("debugList")); }
    QPushButton* button(const char* name) const { return m_window.findChild<QPushButton*>(QLatin1String(name)); }
    QString logPathText() const { return m_window.findChild<QLabel*>(QStringLiteral("logPathLabel"))->text(); }

    QStringList lines() const
    {
        QStringList texts;
        for (int row = 0; row < list()->count(); ++row)
            texts << list()->item(row)->text();
        return texts;
    }

    /// Waits until the last line of the list is `line`.
    bool waitForLastLine(const QString& line) const
    {
        // The wait runs the event loop, through which the lines reach the list. The limit is about
        // 24 days, so a slow machine cannot fail it, and a line that never comes shows as a test
        // that does not end. The count is checked first because constLast() needs a list that is
        // not empty.
        return QTest::qWaitFor([&] { return list()->count() > 0 && lines().constLast() == line; },
                               std::numeric_limits<int>::max());
    }

    // The order of the members matters: the settings take the folder's path when they are made and
    // the window takes the settings. Destruction runs the other way, so the folder is deleted
    // last.
    QTemporaryDir m_dir;
    tavro::Settings m_settings{tavro::RegistryStore({m_dir.path()}, true)};
    tavro::RecordingMessageBoxes m_boxes;
    CTavroDebugWindow m_window{m_settings};
};

// First, so that the helper's reasons are collected before the debug window puts its handler on top.
TEST_F(DebugWindowTest, TheHelperReasonsAndTheLibraryLinesBothGetThrough)
{
    HelperReasons reasons;
    m_window.open(QString());
    qCWarning(lcHelperReasons) << "the KDC did not answer";
    qCDebug(lcLibraryLines) << "a line";
    // Collected while the warning was being logged, so no waiting is needed; the line for the list
    // arrives later, through the event loop. That both arrive shows that the window's handler
    // passes on what it is not meant to keep.
    EXPECT_EQ(reasons.text(), QStringLiteral("the KDC did not answer"));
    EXPECT_TRUE(waitForLastLine(QStringLiteral("a line"))) << lines().join(QLatin1Char('|')).toStdString();
}

TEST_F(DebugWindowTest, OpensEmptyWithTheCopyButtonOffUntilTheFirstLine)
{
    m_window.open(QString());
    EXPECT_EQ(m_window.objectName(), QStringLiteral("tavroDebugWindow"));
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Tavro Debug Window"));
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_FALSE(m_window.isModal());
    EXPECT_TRUE(m_window.hasWindow());
    EXPECT_EQ(logPathText(), QStringLiteral("Not Available"));
    EXPECT_EQ(button("copyAllButton")->text(), QStringLiteral("Copy &All To Clipboard"));
    EXPECT_EQ(button("cancelButton")->text(), QStringLiteral("&Cancel"));

    QCoreApplication::processEvents();
    // Counted after the events were processed, so opening has not left a line of its own in the
    // queue.
    EXPECT_EQ(list()->count(), 0);
    EXPECT_FALSE(button("copyAllButton")->isEnabled());
    qCDebug(lcLibraryLines) << "first";
    EXPECT_TRUE(waitForLastLine(QStringLiteral("first")));
    EXPECT_TRUE(button("copyAllButton")->isEnabled());

    // Opened again, it starts afresh.
    m_window.destroyWindow();
    EXPECT_FALSE(m_window.isVisible());
    EXPECT_FALSE(m_window.hasWindow());
    // destroyWindow() ends one session and open() starts the next on the same object, so the list,
    // the button and the log path all have to be set again.
    m_window.open(path("TvoDebug.log"));
    EXPECT_EQ(list()->count(), 0);
    EXPECT_FALSE(button("copyAllButton")->isEnabled());
    EXPECT_EQ(logPathText(), path("TvoDebug.log"));
}

TEST_F(DebugWindowTest, TheLibrarysLinesFromAWorkerThreadShowAndGoToTheLog)
{
    const QString log = path("TvoDebug.log");
    m_window.open(log);
    // The library speaks only while its debug output is on: the window has switched it on.
    std::thread worker([] {
        // With its debug output on, this function logs tf_close, which makes it a simple probe for
        // whether the library speaks.
        ptf_close();
        qCDebug(lcLibraryLines) << "from a worker";
    });
    // Both lines are logged once the thread has ended; they wait for the main thread's event loop
    // to show them.
    worker.join();
    ASSERT_TRUE(waitForLastLine(QStringLiteral("from a worker")));
    // Lines from another thread must keep their order, in the list as in the file.
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("tf_close"), QStringLiteral("from a worker")}));
    EXPECT_EQ(readFile(log), QByteArray("tf_close\nfrom a worker\n"));
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &status), 0);
    // The mask takes in the special bits besides the nine permission bits. Only the owner may read
    // or write the log.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Nothing reaches a window that is gone.
    m_window.destroyWindow();
    qCDebug(lcLibraryLines) << "too late";
    QCoreApplication::processEvents();
    // Neither list nor file may change: the window has to stop listening and close its log when it
    // is destroyed.
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(readFile(log), QByteArray("tf_close\nfrom a worker\n"));
}

TEST_F(DebugWindowTest, LinesArriveWhereTheRulesSwitchDebugOutputOff)
{
    // Set before the window opens: the rules would drop the line before any handler saw it, so the
    // window has to enable the category itself.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_window.open(QString());
    qCDebug(lcLibraryLines) << "despite the rules";
    // The rules hold for the whole process. They are reset before the check, so that they are gone
    // whatever it says.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(waitForLastLine(QStringLiteral("despite the rules")));
}

TEST_F(DebugWindowTest, TheLogIsNeverWrittenThroughALinkNorWaitedOnAsAPipe)
{
    // The inner block closes the file, so that its text is on disk before the window is given a
    // link to it.
    const QString target = path("target");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep\n");
    }
    const QString link = path("TvoDebug.log");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    m_window.open(link);
    qCDebug(lcLibraryLines) << "to the list only";
    EXPECT_TRUE(waitForLastLine(QStringLiteral("to the list only")));
    // The target keeps its text and the link stays a link: the window neither follows it nor
    // replaces it with a file. The list works on without a log.
    EXPECT_EQ(readFile(target), QByteArray("keep\n"));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);

    // Opening a pipe nobody reads would wait for ever.
    const QString pipe = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Opened without destroying the window first. If the window waited for a reader of the pipe,
    // this call would not return.
    m_window.open(pipe);
    qCDebug(lcLibraryLines) << "not held up";
    EXPECT_TRUE(waitForLastLine(QStringLiteral("not held up")));
}

TEST_F(DebugWindowTest, CopyPutsEveryLineWithCrLfOnTheClipboard)
{
    m_window.open(QString());
    for (const char* line : {"a", "b", "c"})
        qCDebug(lcLibraryLines) << line;
    // The copy takes what is in the list at that moment, so the last line must have arrived before
    // the click.
    ASSERT_TRUE(waitForLastLine(QStringLiteral("c")));
    button("copyAllButton")->click();
    // The last line has its line end too, so text pasted after it starts on a new line.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\r\nb\r\nc\r\n"));
    ASSERT_EQ(m_boxes.shown().size(), 1);
    EXPECT_EQ(m_boxes.shown()[0].text,
              QStringLiteral("Copy to Clipboard was Successful!\r\n Paste it in your favorite editor."));
    EXPECT_EQ(m_boxes.shown()[0].caption, QStringLiteral("Note"));
    EXPECT_EQ(m_boxes.shown()[0].icon, tavro::MessageIcon::Information);
}

// The ways to dismiss the window. Enter is there twice, because its effect depends on which widget
// has the focus.
enum class Dismissal { CancelButton, Escape, CloseBox, Enter, EnterOnCancel };

// One way to dismiss the window and the number that its closing signal must then carry.
struct DismissCase
{
    const char* what;
    Dismissal how;
    int reason;
};

class Dismissing : public DebugWindowTest, public testing::WithParamInterface<DismissCase>
{
};

TEST_P(Dismissing, ReportsToTheViewAndCancelSwitchesTheDebugOutputOff)
{
    const DismissCase& c = GetParam();
    m_window.open(QString());
    // The signal carries the reason as its first argument; the spy keeps each emission, so one
    // that is sent twice is noticed.
    QSignalSpy closing(&m_window, &CTavroDebugWindow::closing);
    switch (c.how) {
    case Dismissal::CancelButton:
        button("cancelButton")->click();
        break;
    case Dismissal::Escape:
        // Sent to the list, not to the window, so the key must also work while the list has the
        // focus.
        QTest::keyClick(list(), Qt::Key_Escape);
        break;
    case Dismissal::CloseBox: {
        // What the window system sends when the close box is clicked.
        QCloseEvent event;
        // Sent to the native window's object, so it takes the same way through Qt as a real close.
        // sendEvent() handles it at once, which is why the event may live on the stack.
        QCoreApplication::sendEvent(m_window.windowHandle(), &event);
        break;
    }
    case Dismissal::Enter:
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Return);
        break;
    case Dismissal::EnterOnCancel:
        button("cancelButton")->setFocus();
        QTest::keyClick(button("cancelButton"), Qt::Key_Return);
        break;
    }
    // Exactly one report for each way, even where dismissing also hides the window.
    ASSERT_EQ(closing.count(), 1);
    EXPECT_EQ(closing.at(0).at(0).toInt(), c.reason);
    EXPECT_TRUE(m_boxes.shown().isEmpty());
    // Out of sight, but the window is the view's to destroy.
    EXPECT_FALSE(m_window.isVisible());
    // The window goes on collecting lines while it is hidden, and the checks below rely on this.
    EXPECT_TRUE(m_window.hasWindow());

    // Whether the library still speaks: tf_close says so while its debug output is on.
    ptf_close();
    qCDebug(lcLibraryLines) << "then";
    // The line "then" marks the end: once it is in the list, anything the probe logged before it
    // must be there too, so a missing tf_close really means silence.
    ASSERT_TRUE(waitForLastLine(QStringLiteral("then")));
    if (c.reason == CTavroDebugWindow::Cancelled) {
        EXPECT_EQ(m_settings.dword(QStringLiteral("DebugWindow")), 0u);
        // Cancel turns off both switches, each of which logs a last line, and the probe after them
        // adds nothing. Enter changes neither setting nor switches, so its list holds tf_close.
        EXPECT_EQ(lines(), (QStringList{QStringLiteral("set_krb_debug: off"),
                                        QStringLiteral("set_krb_ap_req_debug: off"), QStringLiteral("then")}));
    } else {
        EXPECT_EQ(m_settings.dword(QStringLiteral("DebugWindow")), 1u);
        EXPECT_EQ(lines(), (QStringList{QStringLiteral("tf_close"), QStringLiteral("then")}));
    }

    m_window.destroyWindow();
    EXPECT_FALSE(m_window.hasWindow());
    EXPECT_FALSE(m_window.isVisible());
}

// The reasons are plain numbers and not the names of the class, so a change of their values fails
// here. Enter gives 1 from the list but 2 on the Cancel button, which it presses.
INSTANTIATE_TEST_SUITE_P(Ways, Dismissing,
                         testing::Values(DismissCase{"CancelButton", Dismissal::CancelButton, 2},
                                         DismissCase{"Escape", Dismissal::Escape, 2},
                                         DismissCase{"CloseBox", Dismissal::CloseBox, 2},
                                         DismissCase{"Enter", Dismissal::Enter, 1},
                                         DismissCase{"EnterOnTheCancelButton", Dismissal::EnterOnCancel, 2}),
                         [](const testing::TestParamInfo<DismissCase>& info) { return info.param.what; });

TEST_F(DebugWindowTest, ASettingThatCannotBeSavedIsReportedAndTheRestStillHappens)
{
    // A file where the settings folder should be.
    const QString blocker = path("blocker");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A window of its own, because the fixture's is tied to settings that can be written.
    CTavroDebugWindow window(tavro::Settings(tavro::RegistryStore({blocker}, true)));
    window.open(QString());
    QSignalSpy closing(&window, &CTavroDebugWindow::closing);
    window.findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    // The failed write must not stop the dismissal: the view is still told, once and with the
    // usual reason.
    ASSERT_EQ(closing.count(), 1);
    EXPECT_EQ(closing.at(0).at(0).toInt(), CTavroDebugWindow::Cancelled);
    ASSERT_EQ(m_boxes.shown().size(), 1);
    // The message names the folder and the system's reason, which here comes from the plain file
    // standing in the folder's place.
    EXPECT_EQ(m_boxes.shown()[0].text, QStringLiteral("The debug window could not be switched off for the next start "
                                                      "of Tavro.\nCannot create the folder %1: Not a directory.")
                                           .arg(blocker));
    EXPECT_EQ(m_boxes.shown()[0].caption, QStringLiteral("Warning"));
    // TearDown looks after the fixture's window only, so this one is destroyed here.
    window.destroyWindow();
}

} // namespace
