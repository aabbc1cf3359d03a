// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's frame: every menu item, the tool bar, the status bar, the placement kept between runs, the
// close box and the reset of the placement.
#include "tests/view/FakeListing.h"
#include "tests/view/ViewTestSupport.h"

#include "dialogs/CTavroAboutBox.h"

#include "view/CommandIds.h"
#include "view/ViewGlobals.h"
#include "view/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

using tavro::test::FakeListing;

namespace {

// The settings section that holds the window's "Rect", "max" and "icon" values. Tests fill it
// before the frame is created, because the frame takes its placement from there, and read it back
// once the frame has stored its own.
const QString kPlacement = QStringLiteral("Window size");

/// One entry of a menu as the user sees it: 0 is a separator.
struct Item
{
    // Compared with the number the action carries in its data(), which ties the menu text to the
    // command it runs.
    int id;
    const char* text;
    // The same key also stands after the tab in `text`, and the two are checked separately. An
    // empty string gives an empty key sequence, so such an item must have no shortcut at all.
    const char* shortcut;
    bool enabled;
    bool checkable;
    bool checked;
};

// One menu of the bar. The order of the items counts and separators are entries of their own,
// since the test compares position by position.
struct MenuCase
{
    const char* objectName;
    const char* title;
    std::vector<Item> items;
};

// Only the id is looked at for a separator; the loop goes on to the next item before it reaches
// the other fields.
const Item kSeparator{0, "", "", true, false, false};

// The menus as they stand with both protocols available, no tickets, no logon-session cache and no Kerberos 4
// debug switch, once the menu state was applied with the settings' defaults.
const std::vector<MenuCase> kMenus = {
    {"fileMenu", "&File", {{ID_APP_EXIT, "E&xit", "", true, false, false}}},
    {"actionMenu",
     "&Action",
     {{ID_GET_TICKETS, "&Get Ticket(s)\tCtrl+T", "Ctrl+T", true, false, false},
      {ID_RENEW_TICKETS, "&Renew Ticket(s)\tCtrl+R", "Ctrl+R", false, false, false},
      {ID_IMPORT_TICKETS, "&Import Ticket(s)/Token(s)\tCtrl+I", "Ctrl+I", false, false, false},
      {ID_DESTROY_TICKETS, "&Destroy Ticket(s)\tCtrl+D", "Ctrl+D", false, false, false},
      kSeparator,
      {ID_CHANGE_PASSWORD, "&Change Password...", "", true, false, false},
      kSeparator,
      {ID_RESET_WINDOW, "&Reset Window Size/Pos", "", true, false, false},
      {ID_SYNCHRONIZE_TIME, "&Synchronize Time", "", true, false, false},
      {ID_UPDATE_DISPLAY, "&Update Display\tF5", "F5", true, false, false}}},
    {"viewMenu",
     "&View",
     {{ID_LARGE_ICONS, "&Large Icons", "", true, true, true},
      {ID_VIEW_TOOLBAR, "&Toolbar", "", true, true, true},
      {ID_VIEW_STATUS_BAR, "&Status Bar", "", true, true, true},
      {ID_DEBUG_WINDOW, "&Debug Window", "", false, true, false}}},
    {"optionsMenu",
     "&Options",
     {{ID_UPPERCASE_REALM, "Upper &Case Realm Name", "", true, true, false},
      {ID_AUTO_RENEW, "&Automatic Ticket Renewal", "", true, true, true},
      {ID_EXPIRATION_ALARM, "&Expiration Alarm", "", true, true, true},
      {ID_DESTROY_ON_EXIT, "&Destroy Tickets/Tokens on Exit", "", true, true, false},
      kSeparator,
      {ID_TAVRO_PROPERTIES, "&Tavro Properties...\tCtrl+L", "Ctrl+L", true, false, false},
      {ID_KRB_PROPERTIES, "&Kerberos Properties...\tCtrl+K", "Ctrl+K", true, false, false},
      {ID_KRB4_PROPERTIES, "Kerberos v&4 Properties...\tCtrl+4", "Ctrl+4", true, false, false},
      {ID_KRB5_PROPERTIES, "Kerberos v&5 Properties...\tCtrl+5", "Ctrl+5", true, false, false}}},
    {"helpMenu",
     "&Help",
     {{ID_WHY_USE_TAVRO, "Why Use Tavro", "", true, false, false},
      {ID_ABOUT_KERBEROS, "About &Kerberos ", "", true, false, false},
      kSeparator,
      {ID_HELP_CONTENTS, "&Contents", "", true, false, false},
      {ID_HELP_INDEX, "&Index", "", true, false, false},
      kSeparator,
      {ID_APP_ABOUT, "&About Tavro", "", true, false, false}}},
};

// Each test gets its own window fixture but calls create() itself, so that it can put settings in
// place before the frame reads them.
class MainFrame : public testing::Test
{
protected:
    // The listing, the ticket snapshot and WindowHidden are shared by the whole process and
    // outlive a window. The close box test, for one, leaves WindowHidden at 1, so each test starts
    // by putting them back.
    void SetUp() override
    {
        FakeListing::install();
        ClearTicketSnapshot();
        WindowHidden = 0;
    }

    // Has to run before create() to have an effect on the window. The text is left, top, right and
    // bottom, not a width and a height.
    void storeRect(const char* rect)
    {
        m_window.settings->setString(kPlacement, QStringLiteral("Rect"), QLatin1String(rect));
    }
    QString stored(const char* name) { return m_window.settings->string(kPlacement, QLatin1String(name)); }
    // The fallback 99 is neither 0 nor 1, so a value that was not stored cannot pass for a flag
    // that was stored as 0.
    quint32 storedNumber(const char* name) { return m_window.settings->dword(kPlacement, QLatin1String(name), 99); }

    tavro::test::MainWindowFixture m_window;
};

TEST_F(MainFrame, MenusHoldEveryItemWithItsTextKeyEnablingAndCheckMark)
{
    m_window.create();
    m_window.frame->show();
    m_window.view->activateView();
    QMenuBar* bar = m_window.frame->menuBar();
    // Fatal on purpose: the loop indexes the bar's actions by the position in kMenus.
    ASSERT_EQ(bar->actions().size(), qsizetype(kMenus.size()));
    for (size_t m = 0; m < kMenus.size(); ++m) {
        const MenuCase& expected = kMenus[m];
        QMenu* menu = bar->actions()[qsizetype(m)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QLatin1String(expected.objectName));
        EXPECT_EQ(menu->title(), QLatin1String(expected.title));
        // Opening a menu brings it up to date, and takes the AFS item out for good.
        menu->popup(QPoint(0, 0));
        // popup() returns at once, unlike exec(), so the test waits until the menu is really up
        // before it hides it.
        ASSERT_TRUE(tavro::test::waitUntil([&] { return menu->isVisible(); }));
        menu->hide();
        // The list is taken after the menu was opened, not before: the expected Options menu has
        // nine entries, separator included, and none for AFS.
        const QList<QAction*> actions = menu->actions();
        // A different count would shift the comparison or run past the end of the list, so the
        // test stops here.
        ASSERT_EQ(actions.size(), qsizetype(expected.items.size())) << expected.title;
        for (size_t i = 0; i < expected.items.size(); ++i) {
            const Item& item = expected.items[i];
            const QAction* action = actions[qsizetype(i)];
            SCOPED_TRACE(std::string(expected.title) + " item " + std::to_string(i));
            if (item.id == 0) {
                EXPECT_TRUE(action->isSeparator());
                continue;
            }
            EXPECT_EQ(action->data().toInt(), item.id);
            EXPECT_EQ(action->text(), QLatin1String(item.text));
            EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(item.shortcut)));
            EXPECT_EQ(action->isEnabled(), item.enabled);
            EXPECT_EQ(action->isCheckable(), item.checkable);
            EXPECT_EQ(action->isChecked(), item.checked);
        }
    }
}

// Ctrl+A is pressed twice, once while the item is still in the menu and once after opening the
// menu removed it. One spy watches the action through both.
TEST_F(MainFrame, AfsPropertiesLeavesItsMenuAndCtrlADoesNothing)
{
    m_window.create();
    m_window.frame->show();
    m_window.frame->activateWindow();
    // Qt delivers a window's shortcuts while that window is active. Without this wait the key
    // presses could be lost, and a count of zero would prove nothing.
    ASSERT_TRUE(tavro::test::waitUntil([&] { return m_window.frame->isActiveWindow(); }));
    QAction* afs = m_window.frame->action(ID_AFS_PROPERTIES);
    QSignalSpy triggered(afs, &QAction::triggered);
    QMenu* options = m_window.frame->findChild<QMenu*>(QStringLiteral("optionsMenu"));
    // The item is there until the first opening; without this check the later EXPECT_FALSE could
    // hold for an item that was not in the menu to begin with.
    ASSERT_TRUE(options->actions().contains(afs));
    QTest::keyClick(m_window.frame.get(), Qt::Key_A, Qt::ControlModifier);
    options->popup(QPoint(0, 0));
    ASSERT_TRUE(tavro::test::waitUntil([&] { return options->isVisible(); }));
    options->hide();
    EXPECT_FALSE(options->actions().contains(afs));
    QTest::keyClick(m_window.frame.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_TRUE(m_window.boxes.shown().isEmpty());

    // The keys of the other commands work: F5 builds the tree.
    m_window.view->tree()->clear();
    // The counterpart to Ctrl+A: it shows that keys sent this way do reach the commands. The tree
    // was emptied just before, so the single row found next can come only from this key.
    QTest::keyClick(m_window.frame.get(), Qt::Key_F5);
    ASSERT_EQ(m_window.view->tree()->topLevelItemCount(), 1);
    EXPECT_EQ(m_window.view->tree()->topLevelItem(0)->text(0), QStringLiteral(" No Tickets/Tokens "));
}

TEST_F(MainFrame, AboutTavroOpensTheAboutBoxModallyOverTheWindow)
{
    m_window.create();
    m_window.frame->show();
    QAction* about = m_window.frame->action(ID_APP_ABOUT);
    ASSERT_TRUE(about->isEnabled());
    bool seen = false;
    // trigger() does not return while the modal box is open. The timer is therefore started
    // beforehand and fires in the box's own event loop, where it checks the box and closes it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, m_window.frame.get(), [&] {
        auto* box = qobject_cast<CTavroAboutBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before the click, so that no further tick handles the box while it closes.
        poll.stop();
        seen = true;
        EXPECT_EQ(box->parentWidget(), m_window.frame.get());
        EXPECT_EQ(box->windowTitle(), QStringLiteral("About Tavro"));
        box->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    poll.start(5);
    about->trigger();
    // The checks on the box sit inside the timer's slot and would be skipped silently if no box
    // came up; this flag catches that.
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainFrame, ToolBarButtonsTipsAndStatusBarPanes)
{
    m_window.create();
    QToolBar* bar = m_window.frame->toolBar();
    // One button as expected from left to right; an id of 0 stands for a separator, whose texts
    // are not compared.
    struct Button
    {
        int id;
        const char* tip;
        const char* prompt;
    };
    const std::vector<Button> expected = {
        {ID_GET_TICKETS, " Initialize Ticket(s) ", "Activate all tickets/tokens"},
        {ID_RENEW_TICKETS, " Renew Tickets(s) ", "Re-activate all tickets/tokens"},
        {ID_IMPORT_TICKETS, " Import Ticket(s) ", "Convert MS Windows credentials into tickets/tokens"},
        {ID_DESTROY_TICKETS, " Destroy Ticket(s) ", "Dispose of all tickets/tokens"},
        {0, "", ""},
        {ID_CHANGE_PASSWORD, " Change Password ", "Modify password"},
        {0, "", ""},
        {ID_UPDATE_DISPLAY, " Update Display ", "Refresh ticket tree display"},
        {ID_SYNCHRONIZE_TIME, " Synchronize Time  ", "Synchronize Time"},
    };
    const QList<QAction*> actions = bar->actions();
    ASSERT_EQ(actions.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const QAction* action = actions[qsizetype(i)];
        if (expected[i].id == 0) {
            EXPECT_TRUE(action->isSeparator());
            continue;
        }
        EXPECT_EQ(action->data().toInt(), expected[i].id);
        EXPECT_EQ(action->toolTip(), QLatin1String(expected[i].tip));
        EXPECT_EQ(action->statusTip(), QLatin1String(expected[i].prompt));
        // Both modes are drawn at the same size, so a difference between the images lies in the
        // picture and not in its dimensions.
        const QImage normal = action->icon().pixmap(18, QIcon::Normal).toImage();
        const QImage disabled = action->icon().pixmap(18, QIcon::Disabled).toImage();
        // Needed beside the comparison below, since a missing normal image would also differ from
        // a disabled one that exists.
        EXPECT_FALSE(normal.isNull());
        EXPECT_NE(normal, disabled) << "the greyed button has its own image";
    }
    EXPECT_EQ(bar->iconSize(), QSize(18, 18));
    EXPECT_EQ(m_window.frame->action(ID_RESET_WINDOW)->statusTip(),
              QStringLiteral("Refresh Tavro window to it's default size/position"));
    EXPECT_EQ(m_window.frame->action(ID_VIEW_TOOLBAR)->statusTip(), QStringLiteral("Show or hide the toolbar"));
    EXPECT_EQ(m_window.frame->action(ID_VIEW_TOOLBAR)->toolTip(), QStringLiteral("Toggle ToolBar"));
    EXPECT_EQ(m_window.frame->action(ID_VIEW_STATUS_BAR)->toolTip(), QStringLiteral("Toggle StatusBar"));

    EXPECT_EQ(m_window.frame->statusBar()->currentMessage(), QStringLiteral("For Help, press F1"));
    // The panes are numbered from 1 here: 1 is the Kerberos 5 pane and 2 the Kerberos 4 one.
    ASSERT_NE(m_window.frame->statusPane(1), nullptr);
    EXPECT_EQ(m_window.frame->statusPane(1)->objectName(), QStringLiteral("krb5StatusPane"));
    EXPECT_EQ(m_window.frame->statusPane(2)->objectName(), QStringLiteral("krb4StatusPane"));
    // A command's prompt gives way to the idle prompt again.
    m_window.frame->statusBar()->showMessage(QStringLiteral("Modify password"));
    // A plain QStatusBar would be left with an empty message after this call, so the frame itself
    // has to put the idle prompt back.
    m_window.frame->statusBar()->clearMessage();
    EXPECT_EQ(m_window.frame->statusBar()->currentMessage(), QStringLiteral("For Help, press F1"));

    EXPECT_EQ(m_window.frame->minimumSize(), QSize(650, 240));
    EXPECT_EQ(m_window.frame->windowTitle(), QStringLiteral("Tavro32"));
}

TEST_F(MainFrame, StoredRectangleGivesPositionAndSize)
{
    // Left 100, top 50, right 900, bottom 500: the size is 900 - 100 = 800 by 500 - 50 = 450.
    storeRect("0100 0050 0900 0500");
    m_window.create();
    m_window.frame->show();
    EXPECT_EQ(m_window.frame->pos(), QPoint(100, 50));
    EXPECT_EQ(m_window.frame->size(), QSize(800, 450));
}

TEST_F(MainFrame, NegativeLeftEdgeLeavesThePositionToTheSystem)
{
    // The negative left edge still counts for the width, 900 - (-10) = 910, though it is not used
    // as a position. The top edge of 50 is kept.
    storeRect("-010 0050 0900 0500");
    m_window.create();
    m_window.frame->show();
    EXPECT_GE(m_window.frame->pos().x(), 0);
    EXPECT_EQ(m_window.frame->pos().y(), 50);
    EXPECT_EQ(m_window.frame->size(), QSize(910, 450));
}

TEST_F(MainFrame, NoRectangleOrNoSizeFallsBackTo740By400)
{
    m_window.create();
    EXPECT_EQ(m_window.frame->size(), QSize(740, 400));
    // The first window goes before the next rectangle is stored, so that nothing it writes on its
    // way out can replace that rectangle.
    m_window.frame.reset();
    // Left and right are both 300, a width of 0, and the bottom lies above the top, so there is no
    // usable size in it.
    storeRect("0300 0200 0300 0100");
    m_window.create();
    EXPECT_EQ(m_window.frame->size(), QSize(740, 400));
}

TEST_F(MainFrame, ExitWhileMaximisedStoresMaxAndTheRestoredRectangle)
{
    storeRect("0100 0050 0900 0500");
    m_window.create();
    m_window.frame->show();
    m_window.frame->showMaximized();
    ASSERT_TRUE(tavro::test::waitUntil([&] { return m_window.frame->isMaximized(); }));
    // The exit command stores the placement itself; the frame object still exists when the values
    // are read below.
    m_window.frame->action(ID_APP_EXIT)->trigger();
    EXPECT_FALSE(m_window.frame->isVisible());
    // The rectangle is the one from before maximising, not the screen-filling one, so the next run
    // can restore to it.
    EXPECT_EQ(stored("Rect"), QStringLiteral("0100 0050 0900 0500"));
    EXPECT_EQ(storedNumber("max"), 1u);
    EXPECT_EQ(storedNumber("icon"), 0u);
}

TEST_F(MainFrame, TheCloseBoxMinimisesAndMinimisedAtExitIsStored)
{
    m_window.create();
    m_window.frame->show();
    m_window.frame->move(120, 80);
    // close() returns false because the frame refuses the close event and minimises instead.
    EXPECT_FALSE(m_window.frame->close());
    EXPECT_TRUE(m_window.frame->isMinimized());
    EXPECT_EQ(WindowHidden.load(), 1);
    // Without a tray the window stays where the user can find it again: minimised, in the task bar.
    EXPECT_TRUE(m_window.frame->isVisible());
    m_window.frame.reset();
    // The moved corner plus the default size: 120 + 740 = 860 and 80 + 400 = 480. Being minimised
    // does not change the stored rectangle.
    EXPECT_EQ(stored("Rect"), QStringLiteral("0120 0080 0860 0480"));
    EXPECT_EQ(storedNumber("icon"), 1u);
    EXPECT_EQ(storedNumber("max"), 0u);
}

// Qt by default ends the event loop when the last visible window closes, and a hidden main window
// does not count as visible. Closing the dialog here must not set that off.
TEST_F(MainFrame, ClosingAnotherWindowWhileTheMainOneIsHiddenKeepsTheProgramRunning)
{
    m_window.create();
    m_window.frame->show();
    m_window.frame->hide();
    QDialog help;
    // The dialog closes on one turn of the event loop; a later turn, reached only by a loop still running, ends it.
    int turns = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &help, [&] {
        if (++turns == 1) {
            help.show();
        } else if (turns == 2) {
            help.close();
        } else {
            poll.stop();
            // The code 7 tells this exit from a quit by Qt, which would make exec() return 0.
            QCoreApplication::exit(7);
        }
    });
    poll.start(10);
    EXPECT_EQ(QCoreApplication::exec(), 7);
}

TEST_F(MainFrame, ResetPutsTheWindowTopLeftAt740By400)
{
    // A rectangle of 900 by 700 away from the corner, so that both the position and the size have
    // to change on reset.
    storeRect("0300 0200 1200 0900");
    m_window.create();
    m_window.frame->show();
    m_window.frame->runCommand(ID_RESET_WINDOW);
    EXPECT_EQ(m_window.frame->pos(), QPoint(0, 0));
    EXPECT_EQ(m_window.frame->size(), QSize(740, 400));
    EXPECT_EQ(SizingEdge.load(), 4);
}

TEST(WindowPlacement, RectTextRoundTrips)
{
    struct Case
    {
        PlacementRect rect;
        const char* text;
    };
    // Each number is padded with zeros to four characters, and a minus sign takes one of them: -10
    // becomes "-010". Longer numbers are not cut, as 12000 shows.
    for (const Case& c :
         {Case{{100, 50, 900, 500}, "0100 0050 0900 0500"}, Case{{-10, 5, 730, 405}, "-010 0005 0730 0405"},
          Case{{0, 0, 740, 400}, "0000 0000 0740 0400"}, Case{{12000, 0, 12740, 400}, "12000 0000 12740 0400"}}) {
        EXPECT_EQ(FormatPlacementRect(c.rect), QLatin1String(c.text));
        EXPECT_EQ(ParsePlacementRect(QLatin1String(c.text)), c.rect) << c.text;
    }
    EXPECT_EQ(ParsePlacementRect(QString()), std::nullopt);
    // Reading is lenient once there is text: the digits before a stray letter count, "12x" giving
    // 12, a field without digits gives 0, and so does the missing fourth one. Empty text alone,
    // above, yields no rectangle.
    EXPECT_EQ(ParsePlacementRect(QStringLiteral("12x 0 x")), (PlacementRect{12, 0, 0, 0}));
}

// A window narrower than 351 or lower than 219 gets that measure back by moving the dragged edge,
// while the opposite edge stays put.
TEST(WindowPlacement, NarrowingRuleWorksFromTheDraggedEdge)
{
    struct Case
    {
        int edge;
        // The rectangle proposed by the drag. Its size is tested against the limits; its position
        // does not turn up in the results, which are built on `normal`.
        PlacementRect sizing;
        PlacementRect expected;
    };
    const PlacementRect normal{100, 100, 400, 300};
    // With `normal` at 100, 100, 400, 300, the left edge goes to 400 - 351 = 49, the right to 100
    // + 351 = 451, the top to 300 - 219 = 81 and the bottom to 100 + 219 = 319. The last row has
    // exactly 351 by 219, which is not too small, so nothing moves.
    for (const Case& c : {
             Case{kEdgeLeft, {0, 0, 300, 300}, {49, 100, 400, 300}},
             Case{kEdgeRight, {0, 0, 300, 300}, {100, 100, 451, 300}},
             Case{kEdgeTop, {0, 0, 400, 200}, {100, 81, 400, 300}},
             Case{kEdgeBottom, {0, 0, 400, 200}, {100, 100, 400, 319}},
             Case{kEdgeTop, {0, 0, 300, 200}, normal},     // narrow first: only the side edges count
             Case{kEdgeTopLeft, {0, 0, 300, 200}, normal}, // corners change nothing
             Case{kEdgeRight, {0, 0, 351, 219}, normal},
         }) {
        // A fresh copy for each case, because ApplySizingLimits changes the rectangle in place.
        PlacementRect rect = normal;
        // The return value tells whether the rectangle was changed, so it must be false in the
        // rows that expect `normal`.
        EXPECT_EQ(ApplySizingLimits(c.edge, c.sizing, rect), !(c.expected == normal));
        EXPECT_EQ(rect, c.expected) << "edge " << c.edge;
    }
    // The edge is found by comparing the rectangle before and after: one side that differs names
    // an edge, and right and bottom together name a corner.
    EXPECT_EQ(DraggedEdge({0, 0, 100, 100}, {10, 0, 100, 100}), kEdgeLeft);
    EXPECT_EQ(DraggedEdge({0, 0, 100, 100}, {0, 0, 120, 100}), kEdgeRight);
    EXPECT_EQ(DraggedEdge({0, 0, 100, 100}, {0, 5, 100, 100}), kEdgeTop);
    EXPECT_EQ(DraggedEdge({0, 0, 100, 100}, {0, 0, 100, 90}), kEdgeBottom);
    EXPECT_EQ(DraggedEdge({0, 0, 100, 100}, {0, 0, 120, 90}), kEdgeBottomRight);
    // All four sides shifted by 10 means that the window was moved and not resized, so no edge is
    // reported.
    EXPECT_EQ(DraggedEdge({0, 0, 100, 100}, {10, 10, 110, 110}), 0);
}

} // namespace
