// SPDX-License-Identifier: GPL-2.0-or-later
// The view's options: their check marks and settings, the icon size, the debug state and its log file, the
// warning about missing libraries, and the help commands.
#include "tests/kdc/ScopedEnv.h"
#include "tests/view/FakeListing.h"
#include "tests/view/ViewTestSupport.h"

#include "dialogs/CTavroDebugWindow.h"
#include "krb4config/CKrb4Properties.h"
#include "platform/HelpViewer.h"
#include "view/CommandIds.h"
#include "view/ViewGlobals.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <vector>

using tavro::MessageIcon;
using tavro::test::FakeListing;
using tavro::test::ScopedEnv;

namespace {

// Drives the view's commands through the main window and checks that an option reaches the places
// that depend on it: its check mark, its stored setting, a global or a library hook. The fixture
// leaves the window uncreated, so a test first prepares settings, environment, hooks and libraries
// and then calls show() or create(). Some options take effect only when the menu state is applied,
// which is not repeated until clearMenuStateApplied() is called and activateView() runs again. The
// hooks are plain functions without state of their own, so their calls are recorded in these
// vectors.
std::vector<int> g_debugCalls;
std::vector<int> g_apReqDebugCalls;
std::vector<uint32_t> g_upperCaseCalls;

void recordDebug(int on)
{
    g_debugCalls.push_back(on);
}

void recordApReqDebug(int on)
{
    g_apReqDebugCalls.push_back(on);
}

int recordUpperCase(uint32_t on)
{
    g_upperCaseCalls.push_back(on);
    return 0;
}

class ViewOptions : public testing::Test
{
protected:
    // The debug hooks start empty, and a test that needs them sets them itself; the upper-case
    // hook is there from the start. These are globals, so their values from an earlier test must
    // not be relied on.
    void SetUp() override
    {
        FakeListing::install();
        ClearTicketSnapshot();
        WindowHidden = 0;
        pset_krb_debug = nullptr;
        pset_krb_ap_req_debug = nullptr;
        pTavro_set_default_uppercaserealm = &recordUpperCase;
        g_debugCalls.clear();
        g_apReqDebugCalls.clear();
        g_upperCaseCalls.clear();
    }

    // The hooks would otherwise stay set for later tests in the same program. The window is a
    // member and is destroyed after TearDown(), so it finds them already empty.
    void TearDown() override
    {
        pset_krb_debug = nullptr;
        pset_krb_ap_req_debug = nullptr;
        pTavro_set_default_uppercaserealm = nullptr;
    }

    /// Shows the window and waits until it left its start-up phase, as the first fit of the tree does.
    void show()
    {
        // activateView() is called directly instead of leaving it to the desktop to activate the
        // window. The start-up phase is not over when it returns, hence the wait.
        m_window.create();
        m_window.frame->show();
        m_window.view->activateView();
        ASSERT_TRUE(tavro::test::waitUntil([&] { return !m_window.view->startupPhase(); }));
    }

    QAction* action(int id) { return m_window.frame->action(id); }
    quint32 setting(const char* name) { return m_window.settings->dword(QLatin1String(name)); }

    tavro::test::MainWindowFixture m_window;
};

TEST_F(ViewOptions, LargeIconsFromTheSettingAndToggled)
{
    m_window.settings->setDword(QStringLiteral("LargeIcons"), 0);
    show();
    QTreeWidget* tree = m_window.view->tree();
    ASSERT_TRUE(tavro::test::waitUntil([&] { return tree->topLevelItemCount() == 1; }));
    EXPECT_EQ(m_window.view->iconSize(), 16);
    EXPECT_EQ(tree->iconSize(), QSize(16, 16));
    // The row follows the icon with 2 pixels to spare: 16 gives 18, and after the toggle 32 gives
    // 34.
    EXPECT_EQ(tree->visualItemRect(tree->topLevelItem(0)).height(), 18);
    EXPECT_FALSE(action(ID_LARGE_ICONS)->isChecked());

    action(ID_LARGE_ICONS)->trigger();
    EXPECT_EQ(m_window.view->iconSize(), 32);
    EXPECT_EQ(tree->iconSize(), QSize(32, 32));
    EXPECT_EQ(tree->visualItemRect(tree->topLevelItem(0)).height(), 34);
    EXPECT_TRUE(action(ID_LARGE_ICONS)->isChecked());
    EXPECT_EQ(setting("LargeIcons"), 1u);
}

TEST_F(ViewOptions, TogglesStoreTheirSettingsAndCheckMarks)
{
    show();
    action(ID_DESTROY_ON_EXIT)->trigger();
    ASSERT_EQ(m_window.boxes.shown().size(), 1);
    EXPECT_EQ(m_window.boxes.shown()[0].text,
              QStringLiteral("All tickets/tokens will be destroyed upon exiting Tavro!!!"));
    EXPECT_EQ(m_window.boxes.shown()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(setting("DestroyTicketsOnExit"), 1u);
    EXPECT_TRUE(action(ID_DESTROY_ON_EXIT)->isChecked());
    action(ID_DESTROY_ON_EXIT)->trigger();
    EXPECT_EQ(m_window.boxes.texts().last(), QStringLiteral("Tickets will be not be destroyed upon exiting Tavro!!!"));
    EXPECT_EQ(setting("DestroyTicketsOnExit"), 0u);
    EXPECT_FALSE(action(ID_DESTROY_ON_EXIT)->isChecked());

    // Set beforehand so that the 0 below shows that switching automatic renewal off also clears
    // the mark of a renewal in progress.
    RenewInProgress = 1;
    action(ID_AUTO_RENEW)->trigger();
    EXPECT_EQ(setting("AutoRenewTickets"), 0u);
    EXPECT_EQ(AutoRenewTickets.load(), 0);
    EXPECT_EQ(RenewInProgress.load(), 0);
    EXPECT_FALSE(action(ID_AUTO_RENEW)->isChecked());

    action(ID_UPPERCASE_REALM)->trigger();
    // The whole list is compared: one call with 1, and none from bringing up the window.
    EXPECT_EQ(g_upperCaseCalls, std::vector<uint32_t>{1});
    EXPECT_TRUE(action(ID_UPPERCASE_REALM)->isChecked());
}

// A change of this option goes to its setting at once but to BeepEnabled only with the next
// application of the menu state. activateView() alone does not repeat that application; the flag
// has to be cleared first, so BeepEnabled reads 1 three times and then 0.
TEST_F(ViewOptions, ExpirationAlarmReachesTheBeepsAtTheNextMenuState)
{
    show();
    EXPECT_EQ(BeepEnabled.load(), 1);
    action(ID_EXPIRATION_ALARM)->trigger();
    EXPECT_EQ(setting("LowTicketAlarm"), 0u);
    EXPECT_FALSE(action(ID_EXPIRATION_ALARM)->isChecked());
    EXPECT_EQ(BeepEnabled.load(), 1) << "the beeps follow only when the menu state is applied again";
    m_window.view->activateView();
    EXPECT_EQ(BeepEnabled.load(), 1) << "applied once until the monitor asks again";
    m_window.view->clearMenuStateApplied();
    m_window.view->activateView();
    EXPECT_EQ(BeepEnabled.load(), 0);
}

TEST_F(ViewOptions, DebugStateUsesTheFirstOfTempTmpHomeAndRemovesTheLogSafely)
{
    pset_krb_debug = &recordDebug;
    pset_krb_ap_req_debug = &recordApReqDebug;
    QTemporaryDir tmp;
    // TEMP is given a null string and TMP the temporary directory, so the log path expected below
    // shows that TMP is used when TEMP offers nothing.
    ScopedEnv noTemp("TEMP", QString());
    ScopedEnv tmpDir("TMP", tmp.path());
    const QString log = tmp.path() + QStringLiteral("/TvoDebug.log");
    // Someone put a link there, to a file of the user's: the link goes, the file stays.
    const QString precious = tmp.path() + QStringLiteral("/precious.txt");
    {
        QFile file(precious);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    ASSERT_TRUE(QFile::link(precious, log));

    show();
    EXPECT_EQ(m_window.view->debugLogPath(), log);
    // Both checks are needed: exists() follows a link to its target and would also be false for a
    // link whose target is gone, while isSymLink() looks at the link itself.
    EXPECT_FALSE(QFileInfo(log).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(log));
    QFile kept(precious);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(m_window.view->debugOption());
    EXPECT_EQ(g_debugCalls, std::vector<int>{0}) << "applying the menu state switches the output off to match";

    g_debugCalls.clear();
    action(ID_DEBUG_WINDOW)->trigger();
    EXPECT_TRUE(action(ID_DEBUG_WINDOW)->isChecked());
    EXPECT_EQ(setting("DebugWindow"), 1u);
    ASSERT_TRUE(m_window.view->debugWindow()->hasWindow());
    EXPECT_EQ(g_debugCalls, std::vector<int>{1});

    // Each application of the debug state deletes the log again.
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old lines");
    }
    m_window.view->clearMenuStateApplied();
    m_window.view->activateView();
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_TRUE(m_window.view->debugWindow()->hasWindow());

    action(ID_DEBUG_WINDOW)->trigger();
    EXPECT_FALSE(action(ID_DEBUG_WINDOW)->isChecked());
    EXPECT_EQ(setting("DebugWindow"), 0u);
    EXPECT_FALSE(m_window.view->debugWindow()->hasWindow());
    EXPECT_EQ(g_debugCalls.back(), 0);
    EXPECT_EQ(g_apReqDebugCalls.back(), 0);
}

TEST_F(ViewOptions, CancellingTheDebugWindowHasTheViewCloseIt)
{
    pset_krb_debug = &recordDebug;
    pset_krb_ap_req_debug = &recordApReqDebug;
    show();
    action(ID_DEBUG_WINDOW)->trigger();
    CTavroDebugWindow* window = m_window.view->debugWindow();
    ASSERT_TRUE(window->hasWindow());
    window->reject();
    // The window's report reaches the view as a posted message; the view then destroys the window.
    ASSERT_TRUE(tavro::test::waitUntil([&] { return !window->hasWindow(); }));
    // Closing it from the window must end as the toggle does: the setting cleared and the output
    // switched off.
    EXPECT_EQ(setting("DebugWindow"), 0u);
    EXPECT_EQ(g_debugCalls.back(), 0);
}

TEST_F(ViewOptions, HelpCommandsOpenTheirPages)
{
    show();
    struct Case
    {
        int command;
        const char* page;
    };
    // ID_HELP_INDEX comes after the why-tavro.html page, so finding index.html there shows that
    // the command really changed the page.
    for (const Case& c :
         {Case{ID_HELP_CONTENTS, "index.html"}, Case{ID_ABOUT_KERBEROS, "about-kerberos.html"},
          Case{ID_WHY_USE_TAVRO, "why-tavro.html"}, Case{ID_HELP_INDEX, "index.html"}, Case{ID_HELP, "index.html"}}) {
        m_window.frame->runCommand(c.command);
        tavro::HelpViewer* help = tavro::HelpViewer::instance();
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        const auto* browser = help->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"));
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->source().fileName(), QLatin1String(c.page)) << c.command;
    }
}

// SetUp() leaves pset_krb_debug empty. The greying is worked out in updateCommandStates(), so that
// is called again once the hook is set; pset_krb_ap_req_debug stays empty and does not hold the
// command back.
TEST_F(ViewOptions, DebugWindowCommandIsGreyedWithoutTheKerberosFourSwitch)
{
    show();
    m_window.frame->updateCommandStates();
    EXPECT_FALSE(action(ID_DEBUG_WINDOW)->isEnabled());
    pset_krb_debug = &recordDebug;
    m_window.frame->updateCommandStates();
    EXPECT_TRUE(action(ID_DEBUG_WINDOW)->isEnabled());
}

TEST_F(ViewOptions, NoKerberosLibraryAtAllIsSaidWhenTheViewIsShown)
{
    // Replaces the fake from SetUp() and must come before create(). The fixture's show() is not
    // used: the warning has to come from showing the window, without a direct call to
    // activateView().
    FakeListing::install(false, false);
    m_window.create();
    m_window.frame->show();
    const QString warning = QStringLiteral("Neither Kerberos Four, Kerberos Five nor AFS is loaded!!!\r\nYou will not "
                                           "be able to retrieve tickets and/or tokens.");
    ASSERT_TRUE(tavro::test::waitUntil([&] { return m_window.boxes.texts().contains(warning); }));
    EXPECT_EQ(m_window.boxes.shown().last().icon, MessageIcon::Warning);
    EXPECT_EQ(m_window.view->findChild<QLabel*>(QStringLiteral("headingLabel"))->text(),
              QStringLiteral("Your Kerberos Tickets (Issued/Expires/[Renew]/Principal)"));
}

// The sheet edits the configuration of whichever Kerberos library is there; with none it has nothing to edit.
TEST_F(ViewOptions, KerberosPropertiesNeedsAKerberosLibrary)
{
    struct Case
    {
        bool krb4;
        bool krb5;
    };
    // create() follows the install in each round, so the window starts with the libraries of that
    // round. With just Kerberos Five the general sheet is enabled and the Kerberos Four sheet
    // greyed.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.krb4) + std::to_string(c.krb5));
        FakeListing::install(c.krb4, c.krb5);
        m_window.create();
        m_window.frame->updateCommandStates();
        EXPECT_EQ(action(ID_KRB_PROPERTIES)->isEnabled(), c.krb4 || c.krb5);
        // The Kerberos Four sheet asks the Kerberos 4 library where its files are.
        EXPECT_EQ(action(ID_KRB4_PROPERTIES)->isEnabled(), c.krb4);
    }
}

// Ctrl+4 opens the sheet over the main window, so that it stays on top of it.
TEST_F(ViewOptions, KerberosFourPropertiesOpensOverTheMainWindow)
{
    show();
    m_window.frame->updateCommandStates();
    ASSERT_TRUE(action(ID_KRB4_PROPERTIES)->isEnabled());
    QPointer<QWidget> owner;
    QString title;
    auto* poll = new QTimer(m_window.frame.get());
    // trigger() does not return while the modal sheet is open, so whatever inspects and closes the
    // sheet must be running beforehand; the timer fires from the sheet's own event loop. The
    // results can be captured by reference because this function stays on the stack meanwhile.
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        auto* sheet = qobject_cast<CKrb4Properties*>(QApplication::activeModalWidget());
        // No sheet yet, or one not yet visible: the timer tries again 5 milliseconds later.
        if (!sheet || !sheet->isVisible())
            return;
        poll->stop();
        owner = sheet->parentWidget();
        title = sheet->windowTitle();
        sheet->reject();
    });
    poll->start(5);
    action(ID_KRB4_PROPERTIES)->trigger();
    delete poll;
    EXPECT_EQ(owner.data(), m_window.frame.get());
    EXPECT_EQ(title, QStringLiteral("Kerberos Four Properties"));
}

} // namespace
