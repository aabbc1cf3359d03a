// SPDX-License-Identifier: GPL-2.0-or-later
// The real program on an X display whose tray is a StatusNotifierWatcher on a private session bus: its icon
// registers there, its menu read over D-Bus holds the tray menu's items with their greying and check marks
// and runs their commands, activating the icon hides and shows the window, and its tip tells the tickets'
// remaining life. The same menu on a tray drawn by the program itself (XEmbed) runs the same commands.
#include "tests/e2e/X11Session.h"
#include "tests/kdc/TestKdc.h"
#include "tests/tray/PrivateSessionBus.h"
#include "tests/tray/StatusNotifierHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>

using tavro::test::DisplayClient;
using tavro::test::KerberosEnvironment;
using tavro::test::PrivateSessionBus;
using tavro::test::programOnDisplay;
using tavro::test::StatusNotifierHost;
using tavro::test::StatusNotifierWatcherProcess;
using tavro::test::TestKdc;
using tavro::test::TrayImage;
using tavro::test::TrayMenuEntry;
using tavro::test::visibleWindow;
using tavro::test::waitWhileRunning;
using tavro::test::windowManagerReady;
using tavro::test::xdotool;
using tavro::test::Xvfb;

namespace {

/// The main window's title, "Tavro" or "Tavro - " and the time; not the tray icon's window "Tavro32".
const QString kMainWindow = QStringLiteral("^Tavro( |$)");

QCoreApplication* application()
{
    static int argc = 1;
    static char name[] = "test_tray_dbus";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

QString buildFile(const QString& name)
{
    return qEnvironmentVariable("TAVRO_BUILD_DIR") + QLatin1Char('/') + name;
}

/// An entry as a user sees it: "----" for a separator, else the label after "(greyed) " and "[x] " / "[ ] ".
QString seen(const TrayMenuEntry& entry)
{
    if (entry.type == QLatin1String("separator"))
        return QStringLiteral("----");
    QString text;
    if (!entry.visible)
        text += QStringLiteral("(hidden) ");
    if (!entry.enabled)
        text += QStringLiteral("(greyed) ");
    if (entry.toggleType == QLatin1String("checkmark"))
        text += entry.toggleState == 1 ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
    return text + entry.label;
}

QStringList seen(const QList<TrayMenuEntry>& entries)
{
    QStringList lines;
    for (const TrayMenuEntry& entry : entries)
        lines << seen(entry);
    return lines;
}

/// The menu with tickets and no logon-session cache to import from, as a desktop draws it ("_" marks the key).
QStringList menuWithTickets(const QString& first, bool autoRenew)
{
    return {first,
            QStringLiteral("----"),
            QStringLiteral("_Get Tickets"),
            QStringLiteral("_Renew Tickets"),
            QStringLiteral("(greyed) _Import Tickets"),
            QStringLiteral("_Destroy Tickets"),
            QStringLiteral("_Change Password"),
            QStringLiteral("----"),
            autoRenew ? QStringLiteral("[x] _Automatic Ticket Renewal")
                      : QStringLiteral("[ ] _Automatic Ticket Renewal"),
            QStringLiteral("[x] _Expiration Alarm"),
            QStringLiteral("----"),
            QStringLiteral("E_xit")};
}

/// The main colour of a picture: 'r', 'g' or 'b' for the channel that dominates its opaque pixels.
char mainColour(const TrayImage& image)
{
    qint64 sums[3] = {};
    for (qsizetype i = 0; i + 3 < image.pixels.size(); i += 4) {
        if (uchar(image.pixels[i]) < 128)
            continue;
        for (int c = 0; c < 3; ++c)
            sums[c] += uchar(image.pixels[i + 1 + c]);
    }
    if (sums[1] > sums[0] && sums[1] > sums[2])
        return 'g';
    return sums[0] > sums[2] ? 'r' : 'b';
}

/**
 * Tickets of the test KDC in a private cache, and the program on a display of its own with openbox, a
 * private home and configuration, and DBUS_SESSION_BUS_ADDRESS naming a private bus. With `dbusTray` a
 * StatusNotifierWatcher on that bus is the tray, and the program's item is found there; otherwise the bus
 * has no watcher and trayer is a tray the program draws its icon into.
 */
class TraySession : public testing::Test
{
protected:
    void start(bool dbusTray)
    {
        application();
        const TestKdc& kdc = TestKdc::shared();
        m_principal = kdc.userPrincipal;
        m_krb5 = std::make_unique<KerberosEnvironment>(kdc);
        ASSERT_TRUE(kdc.kinit(kdc.userPrincipal, kdc.userPassword, m_krb5->cacheName(),
                              {QStringLiteral("-r"), QStringLiteral("2d")}));

        m_bus = std::make_unique<PrivateSessionBus>();
        ASSERT_FALSE(m_bus->address().isEmpty()) << qPrintable(m_bus->error());
        m_xvfb = std::make_unique<Xvfb>();
        m_display = m_xvfb->display();
        ASSERT_FALSE(m_display.isEmpty()) << "Xvfb did not start";
        m_windowManager = std::make_unique<DisplayClient>(m_display, QStringLiteral("openbox"),
                                                          QStringList{QStringLiteral("--sm-disable")});
        ASSERT_TRUE(waitWhileRunning(m_windowManager->process(), [&] { return windowManagerReady(m_display); }))
            << "openbox did not take over the display";
        if (dbusTray) {
            m_watcher = std::make_unique<StatusNotifierWatcherProcess>(m_bus->address());
            ASSERT_TRUE(m_watcher->ready()) << qPrintable(m_watcher->error());
        } else {
            m_xembedTray = std::make_unique<DisplayClient>(
                m_display, QStringLiteral("trayer"),
                QStringList{QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                            QStringLiteral("--height"), QStringLiteral("24")});
            ASSERT_TRUE(m_xembedTray->running());
        }

        QProcessEnvironment env = programOnDisplay(m_display, m_home.path());
        ASSERT_FALSE(env.isEmpty()) << "the runtime folder could not be made";
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        env.insert(QStringLiteral("TEMP"), m_home.path());
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(buildFile(QStringLiteral("bin/tavro")), {});
        ASSERT_TRUE(m_program.waitForStarted(-1));

        ASSERT_TRUE(waitWhileRunning(m_program, [&] { return windowShown(); })) << "the main window did not appear";
        if (!dbusTray)
            return;
        QStringList items;
        ASSERT_TRUE(waitWhileRunning(m_program, [&] {
            items = StatusNotifierHost::registeredItems(m_bus->connection());
            return !items.isEmpty();
        })) << "the tray icon did not register";
        ASSERT_EQ(items.size(), 1) << qPrintable(items.join(QLatin1Char(' ')));
        m_host = std::make_unique<StatusNotifierHost>(m_bus->connection(), items.first());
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

    bool windowShown() const { return !visibleWindow(m_display, kMainWindow).isEmpty(); }

    /// The program's windows on the screen: the main window, the icon in a tray drawn by the program, menus.
    QStringList visibleWindows() const
    {
        return xdotool(m_display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                   QStringLiteral("tavro")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool settingsHold(const QByteArray& line) const
    {
        QFile file(m_home.filePath(QStringLiteral(".config/Vexa/Tavro32.conf")));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
    }

    /// Opens the menu and finds the entry with the label; fails the test when there is none.
    int entryId(const QString& label)
    {
        const QList<TrayMenuEntry> menu = m_host->openMenu();
        const TrayMenuEntry* entry = StatusNotifierHost::find(menu, label);
        EXPECT_NE(entry, nullptr) << "no entry " << qPrintable(label)
                                  << " in: " << qPrintable(seen(menu).join(QStringLiteral(", ")))
                                  << qPrintable(m_host->error());
        return entry ? entry->id : -1;
    }

    QString m_principal;
    std::unique_ptr<KerberosEnvironment> m_krb5;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<Xvfb> m_xvfb;
    QString m_display;
    std::unique_ptr<DisplayClient> m_windowManager;
    std::unique_ptr<StatusNotifierWatcherProcess> m_watcher;
    std::unique_ptr<DisplayClient> m_xembedTray;
    QTemporaryDir m_home;
    QProcess m_program;
    std::unique_ptr<StatusNotifierHost> m_host;
};

TEST_F(TraySession, DBusMenuHoldsTheTrayItemsAndRunsTheirCommands)
{
    ASSERT_NO_FATAL_FAILURE(start(true));

    const QList<TrayImage> pixmaps = m_host->iconPixmaps();
    ASSERT_FALSE(pixmaps.isEmpty()) << qPrintable(m_host->error());
    EXPECT_EQ(m_host->iconName(), QString());
    EXPECT_EQ(mainColour(pixmaps.first()), 'g') << "good tickets show the green emblem";

    QList<TrayMenuEntry> menu = m_host->openMenu();
    ASSERT_FALSE(menu.isEmpty()) << qPrintable(m_host->error());
    EXPECT_EQ(seen(menu), menuWithTickets(QStringLiteral("_Close Tavro Window"), true));

    // The tray's item and the main menu's both follow the one setting.
    ASSERT_TRUE(m_host->click(entryId(QStringLiteral("_Automatic Ticket Renewal")))) << qPrintable(m_host->error());
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return settingsHold("\"AutoRenewTickets\"=dword:00000000"); }))
        << "automatic renewal was not switched off";
    EXPECT_EQ(seen(m_host->openMenu()), menuWithTickets(QStringLiteral("_Close Tavro Window"), false));

    ASSERT_TRUE(m_host->activate(0, 0)) << qPrintable(m_host->error());
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return !windowShown(); })) << "activating did not hide the window";
    EXPECT_EQ(seen(m_host->openMenu()), menuWithTickets(QStringLiteral("_Open Tavro Window"), false));
    ASSERT_TRUE(m_host->activate(0, 0)) << qPrintable(m_host->error());
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return windowShown(); })) << "activating did not show the window";

    ASSERT_TRUE(m_host->click(entryId(QStringLiteral("_Close Tavro Window")))) << qPrintable(m_host->error());
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return !windowShown(); })) << "Close did not hide the window";
    ASSERT_TRUE(m_host->click(entryId(QStringLiteral("_Open Tavro Window")))) << qPrintable(m_host->error());
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return windowShown(); })) << "Open did not show the window";

    ASSERT_TRUE(m_host->click(entryId(QStringLiteral("E_xit")))) << qPrintable(m_host->error());
    ASSERT_TRUE(m_program.waitForFinished(-1));
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.exitCode(), 0);
}

TEST_F(TraySession, TipTellsTheRemainingLifeShownAndHidden)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    m_host->toolTip();
    ASSERT_EQ(m_host->error(), QString());

    const QString principal = QRegularExpression::escape(m_principal);
    const QRegularExpression shownForm(
        QStringLiteral("^Tavro: \\[Kerb-5 Ticket Life: (\\d\\d:\\d\\d|< 1 min)\\] - \\[") + principal +
        QStringLiteral("\\]$"));
    const QRegularExpression hiddenForm(QStringLiteral("^Tavro: \\[Kerb-5: \\d\\d:\\d\\d Left\\] - \\[") + principal +
                                        QStringLiteral("\\]$"));
    // A rebuild leaves the tip empty until the next tick writes it again.
    QString text;
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return !(text = m_host->toolTip().title).isEmpty(); }));
    EXPECT_TRUE(shownForm.match(text).hasMatch()) << qPrintable(text);

    ASSERT_TRUE(m_host->activate(0, 0)) << qPrintable(m_host->error());
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return !windowShown(); }));
    ASSERT_TRUE(waitWhileRunning(m_program, [&] {
        text = m_host->toolTip().title;
        return !text.isEmpty() && !shownForm.match(text).hasMatch();
    }));
    EXPECT_TRUE(hiddenForm.match(text).hasMatch()) << qPrintable(text);
}

TEST_F(TraySession, XEmbedTrayShowsTheSameMenuOnARightClick)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    // The icon is the program's small window in the tray, beside the main window.
    QString icon;
    ASSERT_TRUE(waitWhileRunning(m_program, [&] {
        const QString main = visibleWindow(m_display, kMainWindow);
        for (const QString& window : visibleWindows()) {
            if (window != main)
                icon = window;
        }
        return !icon.isEmpty();
    })) << "the icon did not come into the tray";

    // A right click shows the menu over the icon; its key "a" chooses Automatic Ticket Renewal.
    xdotool(m_display, {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("4"),
                        QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return visibleWindows().size() == 3; }))
        << "no menu came up on the right click";
    xdotool(m_display, {QStringLiteral("key"), QStringLiteral("a")});
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return settingsHold("\"AutoRenewTickets\"=dword:00000000"); }))
        << "the menu's Automatic Ticket Renewal did not switch it off";
    EXPECT_TRUE(waitWhileRunning(m_program, [&] { return visibleWindows().size() == 2; })) << "the menu stayed";

    // A second right click brings the menu up again, and the same key switches renewal back on. It goes to
    // another spot of the icon: a press close to the first and soon after it would count as a double click.
    xdotool(m_display, {QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("17"),
                        QStringLiteral("17"), QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(waitWhileRunning(m_program, [&] { return visibleWindows().size() == 3; }));
    xdotool(m_display, {QStringLiteral("key"), QStringLiteral("a")});
    EXPECT_TRUE(waitWhileRunning(m_program, [&] { return settingsHold("\"AutoRenewTickets\"=dword:00000001"); }));
}

} // namespace
