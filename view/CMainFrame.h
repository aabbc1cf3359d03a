// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "view/CTavroFrame.h"

#include <QHash>
#include <QPointer>

class CTavroView;
class QAction;
class QLabel;
class QMenu;
class QToolBar;

/**
 * The main window: the menu, the tool bar, the status bar with one pane per
 * protocol, and the ticket view in the middle. Closing it only minimises it,
 * and minimising hides it into the tray (where the desktop has one); the
 * program ends through File/Exit.
 *
 * Every command is one QAction, shared by the menu, the tool bar and the
 * tray menu; the frame handles its own and hands the others to the view.
 */
class CMainFrame : public CTavroFrame
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 650;
    static constexpr int kMinimumHeight = 240;

    explicit CMainFrame(tavro::Settings* settings, QWidget* parent = nullptr);
    ~CMainFrame() override;

    /// The action of a command; null for an id the window does not know.
    QAction* action(int id) const;
    QToolBar* toolBar() const { return m_toolBar; }
    /// Pane 1 (Kerberos Five) or 2 (Kerberos Four) of the status bar.
    QLabel* statusPane(int pane) const;

    /// Puts the view in the middle of the window and hands it the commands the frame does not handle itself.
    void setView(CTavroView* view);
    CTavroView* view() const { return m_view; }

    /// Runs a command as the menu would (a disabled command does nothing).
    void runCommand(int id);
    /// Brings the menus' texts, enabling and check marks up to date, as before a menu opens.
    void updateCommandStates();

    /// Shows (on) or hides (off) the window's task-bar presence; a hidden window has none. Returns whether it acted.
    bool ShowInTaskbar(bool on);
    /// Brings the window back from the tray or the task bar, normal or maximised as it was, and raises it.
    void restoreAndRaise();
    /// Whether minimising hides the window into the tray; without a tray it stays in the task bar.
    bool hidesIntoTray() const;

    /// Command 32790: back to the top-left corner at 740 x 400.
    void resetWindowPlacement();
    /// Command 57665: closes the window for good, which ends the program.
    void exitForGood();

protected:
    bool minimisedForPlacement() const override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void handleCommand(int id);
    /// Follows a move or resize: the edge dragged, the narrowing rule, and a new fit of the tree.
    void recalcLayout();
    void showHelpContents();

    QHash<int, QAction*> m_actions;
    QList<QMenu*> m_menus;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_panes[2] = {};
    QPointer<CTavroView> m_view;
    PlacementRect m_lastSizing;
    bool m_exiting = false;
    /// Shown, and not yet on the screen: the window manager's states on the way are not the user's doing.
    bool m_appearing = false;
    bool m_watchingExposure = false;
};
