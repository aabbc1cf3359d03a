// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "view/CTavroTray.h"

#include <QBasicTimer>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CMainFrame;
class CTavroDebugWindow;
class ExpiryMonitor;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
struct TicketList;

namespace tavro {
class Settings;
}

/**
 * The main view: a heading over the ticket tree. The tree is never edited in
 * place; "Update Display" asks the helper library for fresh listings and
 * builds it again, keeping the upper nodes open or closed as the user left
 * them. The view also holds the user's view options and the tray icon.
 */
class CTavroView : public QWidget
{
    Q_OBJECT

public:
    /// The role under which every tree node keeps the index of its image.
    static constexpr int kImageRole = Qt::UserRole + 1;

    /// The user's last expand (2) or collapse (1) of a node; 0 while there was none.
    struct ExpandMemoryState
    {
        int root = 0;
        int krb4 = 0;
        int krb5 = 0;
    };

    /// `settings` stands for the application's information; null makes the view report it missing.
    explicit CTavroView(tavro::Settings* settings, QWidget* parent = nullptr);
    ~CTavroView() override;

    /// Called once the frame holds the view: the frame's menu and tool bar become the view's.
    void attachFrame(CMainFrame* frame);

    /// Carries out a command of the view (the frame hands on every command it does not handle itself).
    void OnCommand(int id);
    /// Runs a command on the window thread and returns when it is done; callable from any thread.
    void sendCommand(int id);
    /// Queues a command for the window thread.
    void postCommand(int id);
    /// The menu update: texts, enabling and check marks of the view's commands.
    void updateCommandStates();

    /// Command 32780: fresh listings from the helper library, and the tree built again from them.
    void RebuildTicketTree();
    /// The tree's image size (16 or 32 pixels), inverted first when `toggle` is set.
    void ApplyIconSize(bool toggle);
    /// The debug window and the Kerberos 4 library's debug output, switched first when `toggle` is set.
    void ApplyDebugState(bool toggle);
    /// Applies the options to the menu when the window is activated (once until the monitor asks again).
    void activateView();
    /// Lets the next activation apply the menu state again.
    void clearMenuStateApplied() { m_menuStateApplied = false; }

    /// Marks the layout as changed; the tree is fitted under the heading on the next turn of the event loop.
    void requestTreeFit();
    void FitTree();

    bool trayIconShown() const;
    /// The expiry monitor that the view's timer runs.
    ExpiryMonitor& expiryMonitor() const { return *m_monitor; }
    CTavroTray* tray() const { return m_tray.get(); }
    QTreeWidget* tree() const { return m_tree; }
    CTavroDebugWindow* debugWindow() const { return m_debugWindow.get(); }
    ExpandMemoryState expandMemory() const { return m_expandMemory; }
    void resetExpandMemory() { m_expandMemory = {}; }
    bool startupPhase() const { return m_startupPhase; }
    int iconSize() const { return m_iconSize; }
    bool debugOption() const { return m_debugOption; }
    bool destroyOnExit() const { return m_destroyOnExit; }
    bool lowTicketAlarm() const { return m_lowTicketAlarm; }
    /// The application's information; null when it is missing.
    tavro::Settings* settings() const { return m_settings; }
    /// The debug log file of the last application of the debug state ("" when none of TEMP, TMP, HOME is set).
    QString debugLogPath() const { return m_debugLogPath; }

    /// The clock the ticket times are counted against (seconds since 1970); tests set their own.
    void setClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    int64_t now() const { return m_clock(); }

Q_SIGNALS:
    /// The tree was built again from fresh listings. Emitted from the event loop after the build, the ticket lock free.
    void ticketsListed();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    /// The view's reaction to being shown or hidden: options loaded, timer started, heading set.
    void onShownOrHidden();
    void onTreeItemExpandedOrCollapsed(QTreeWidgetItem* item, int action);
    void setCommandChecked(int id, bool checked);
    void setCommandEnabled(int id, bool enabled);
    void toggleUpperCaseRealm();
    void toggleAutoRenew();
    void toggleExpirationAlarm();
    void toggleDestroyOnExit();
    void showHelp(int context);
    void openFromTray();
    void closeToTray();
    /// The Kerberos properties sheet, modal over the main window.
    void openKrbProperties();
    /// The program properties dialog, modal over the main window.
    void openTavroProperties();
    /// The Kerberos Four Properties sheet, modal over the main window.
    void openKrb4Properties();
    /// The Kerberos Five Properties sheet, modal over the main window.
    void openKrb5Properties();
    /// The tray menu's states, read as the menu opens (none when the ticket lock cannot be taken).
    std::optional<CTavroTray::MenuState> trayMenuState() const;
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, int image);
    void error(const QString& text);

    tavro::Settings* m_settings;
    QPointer<CMainFrame> m_frame;
    QLabel* m_heading = nullptr;
    QTreeWidget* m_tree = nullptr;
    QList<QIcon> m_images;
    std::unique_ptr<CTavroTray> m_tray;
    std::unique_ptr<CTavroDebugWindow> m_debugWindow;
    QBasicTimer m_timer;
    std::function<int64_t()> m_clock;
    std::unique_ptr<ExpiryMonitor> m_monitor;

    QTreeWidgetItem* m_rootNode = nullptr;
    QTreeWidgetItem* m_krb4Node = nullptr;
    QTreeWidgetItem* m_krb5Node = nullptr;
    ExpandMemoryState m_expandMemory;
    bool m_startupPhase = true;
    bool m_menuStateApplied = false;
    bool m_fitQueued = false;
    bool m_built = false;
    int m_iconSize = 32;

    bool m_largeIcons = true;
    bool m_debugOption = false;
    bool m_upperCaseRealm = false;
    bool m_lowTicketAlarm = true;
    bool m_destroyOnExit = false;
    QString m_debugLogPath;
};
