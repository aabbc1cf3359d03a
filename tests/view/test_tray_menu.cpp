// SPDX-License-Identifier: GPL-2.0-or-later
// The tray menu: its items in their order with the default item, greying and check marks for the states of the
// tickets and the window; built once and then brought up to date in place; a chosen item reported once the
// menu is gone; and in the main window, its states read from the tickets and the options, its commands run as
// from the main menu, and no menu while the ticket lock cannot be taken.
#include "tests/view/ViewTestSupport.h"

#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "view/CTavroTray.h"
#include "view/CommandIds.h"
#include "view/ViewGlobals.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

namespace {

/// The menu as the user sees it, one line an item: "----" for a separator, else its command and text after
/// the marks "(default) ", "(greyed) " and "[x] " or "[ ] " for a check mark.
QStringList seen(const QMenu& menu)
{
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("----");
            continue;
        }
        QString line;
        if (menu.defaultAction() == action)
            line += QStringLiteral("(default) ");
        if (!action->isEnabled())
            line += QStringLiteral("(greyed) ");
        if (action->isCheckable())
            line += action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
        lines << line + QString::number(action->data().toInt()) + QLatin1Char(' ') + action->text();
    }
    return lines;
}

struct MenuCase
{
    const char* name;
    CTavroTray::MenuState state;
    QStringList expected;
};

const std::vector<MenuCase> kMenuCases = {
    {"no tickets, window shown",
     {false, false, false, false, true, true},
     {QStringLiteral("257 &Close Tavro Window"), QStringLiteral("----"), QStringLiteral("32807 &Get Tickets"),
      QStringLiteral("(greyed) 32776 &Renew Tickets"), QStringLiteral("(greyed) 32806 &Import Tickets"),
      QStringLiteral("(greyed) 32777 &Destroy Tickets"), QStringLiteral("32779 &Change Password"),
      QStringLiteral("----"), QStringLiteral("[x] 32808 &Automatic Ticket Renewal"),
      QStringLiteral("[x] 32798 &Expiration Alarm"), QStringLiteral("----"), QStringLiteral("57665 E&xit")}},
    {"tickets, window shown, automatic renewal off",
     {false, true, false, true, false, true},
     {QStringLiteral("257 &Close Tavro Window"), QStringLiteral("----"), QStringLiteral("32807 &Get Tickets"),
      QStringLiteral("32776 &Renew Tickets"), QStringLiteral("(greyed) 32806 &Import Tickets"),
      QStringLiteral("32777 &Destroy Tickets"), QStringLiteral("32779 &Change Password"), QStringLiteral("----"),
      QStringLiteral("[ ] 32808 &Automatic Ticket Renewal"), QStringLiteral("[x] 32798 &Expiration Alarm"),
      QStringLiteral("----"), QStringLiteral("57665 E&xit")}},
    {"tickets to import, window hidden, alarm off",
     {true, true, true, true, true, false},
     {QStringLiteral("(default) 255 &Open Tavro Window"), QStringLiteral("----"), QStringLiteral("32807 &Get Tickets"),
      QStringLiteral("32776 &Renew Tickets"), QStringLiteral("32806 &Import Tickets"),
      QStringLiteral("32777 &Destroy Tickets"), QStringLiteral("32779 &Change Password"), QStringLiteral("----"),
      QStringLiteral("[x] 32808 &Automatic Ticket Renewal"), QStringLiteral("[ ] 32798 &Expiration Alarm"),
      QStringLiteral("----"), QStringLiteral("57665 E&xit")}},
};

TEST(TrayMenu, ItemsOrderDefaultGreyingAndChecksFollowTheState)
{
    tavro::test::viewApplication();
    for (const MenuCase& menuCase : kMenuCases) {
        SCOPED_TRACE(menuCase.name);
        QMenu menu;
        CTavroTray::fillMenu(menu, menuCase.state);
        EXPECT_EQ(seen(menu), menuCase.expected);
    }
}

TEST(TrayMenu, ANewStateKeepsTheItemsAndChangesTheirStates)
{
    tavro::test::viewApplication();
    QMenu menu;
    CTavroTray::fillMenu(menu, kMenuCases[0].state);
    const QList<QAction*> items = menu.actions();
    // A desktop that shows the menu over D-Bus knows the items by number: the same items must stay.
    for (const MenuCase& menuCase : kMenuCases) {
        SCOPED_TRACE(menuCase.name);
        CTavroTray::fillMenu(menu, menuCase.state);
        EXPECT_EQ(menu.actions(), items);
        EXPECT_EQ(seen(menu), menuCase.expected);
    }
}

TEST(TrayMenu, AChosenItemIsReportedOnceTheMenuIsGoneAndNoStateMeansNoMenu)
{
    tavro::test::viewApplication();
    CTavroTray tray;
    EXPECT_EQ(tray.refreshMenu(), nullptr) << "a menu without a source of its states";

    std::optional<CTavroTray::MenuState> state = kMenuCases[2].state;
    tray.setMenuStateSource([&state] { return state; });
    QMenu* menu = tray.refreshMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(seen(*menu), kMenuCases[2].expected);

    QSignalSpy chosen(&tray, &CTavroTray::commandChosen);
    menu->actions().at(0)->trigger();
    menu->actions().at(8)->trigger();
    EXPECT_EQ(chosen.count(), 0) << "the command ran while the menu was still up";
    tavro::test::waitUntil([&] { return chosen.count() == 2; });
    EXPECT_EQ(chosen.at(0).at(0).toInt(), ID_TRAY_OPEN);
    EXPECT_EQ(chosen.at(1).at(0).toInt(), ID_AUTO_RENEW);

    state.reset();
    EXPECT_EQ(tray.refreshMenu(), nullptr);
}

/// The main window over its own settings, with Kerberos 5 tickets in the snapshot and no logon-session cache.
class TrayMenuInTheMainWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        static int handle;
        ClearTicketSnapshot();
        ticketSnapshot.krb5.state = TICKETS_VALID;
        hKrb4Lib = nullptr;
        hKrb5Lib = &handle;
        hSecur32Lib = nullptr;
        WindowHidden = 0;
        AutoRenewTickets = 1;
        m_window.create();
        // As the view leaves it once the window was activated.
        m_window.frame->action(ID_AUTO_RENEW)->setChecked(true);
    }
    void TearDown() override
    {
        ClearTicketSnapshot();
        hKrb5Lib = nullptr;
        WindowHidden = 0;
        AutoRenewTickets = 1;
    }

    tavro::test::MainWindowFixture m_window;
};

TEST_F(TrayMenuInTheMainWindow, ReadsTheTicketsAndOptionsAndRunsItsCommandsAsTheMainMenu)
{
    CTavroTray* tray = m_window.view->tray();
    QMenu* menu = tray->refreshMenu();
    ASSERT_NE(menu, nullptr);
    const bool alarm = m_window.view->lowTicketAlarm();
    QStringList expected = kMenuCases[1].expected;
    expected[8] = QStringLiteral("[x] 32808 &Automatic Ticket Renewal");
    expected[9] = alarm ? QStringLiteral("[x] 32798 &Expiration Alarm") : QStringLiteral("[ ] 32798 &Expiration Alarm");
    EXPECT_EQ(seen(*menu), expected);

    // The tray's item and the main menu's follow the one option.
    menu->actions().at(8)->trigger();
    tavro::test::waitUntil([&] { return AutoRenewTickets.load() == 0; });
    EXPECT_FALSE(m_window.frame->action(ID_AUTO_RENEW)->isChecked());
    EXPECT_EQ(m_window.settings->dword(QStringLiteral("AutoRenewTickets")), 0u);
    menu = tray->refreshMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(seen(*menu).at(8), QStringLiteral("[ ] 32808 &Automatic Ticket Renewal"));

    WindowHidden = 1;
    EXPECT_EQ(seen(*tray->refreshMenu()).at(0), QStringLiteral("(default) 255 &Open Tavro Window"));
    ClearTicketSnapshot();
    EXPECT_EQ(seen(*tray->refreshMenu()).mid(2, 4),
              QStringList({QStringLiteral("32807 &Get Tickets"), QStringLiteral("(greyed) 32776 &Renew Tickets"),
                           QStringLiteral("(greyed) 32806 &Import Tickets"),
                           QStringLiteral("(greyed) 32777 &Destroy Tickets")}));
}

TEST_F(TrayMenuInTheMainWindow, NoMenuWhileTheTicketLockCannotBeTaken)
{
    // Taking it again on the thread that holds it would wait for ever.
    ticketSnapshot.lock.acquire();
    EXPECT_EQ(m_window.view->tray()->refreshMenu(), nullptr);
    ticketSnapshot.lock.release();
    EXPECT_NE(m_window.view->tray()->refreshMenu(), nullptr);
}

} // namespace
