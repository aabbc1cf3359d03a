// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/CMainFrame.h"

#include "platform/MessageBox.h"
#include "view/CTavroView.h"
#include "view/CommandIds.h"
#include "view/Images.h"
#include "view/ViewGlobals.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

namespace {

/// One command of the menus and the tool bar. The prompt holds the status-bar text and, after a line
/// break, the tool tip, as the string table keeps them.
struct CommandDefinition
{
    // The key under which createActions files the action in m_actions, and the value handleCommand
    // switches on. Two rows with one id would leave only the later action reachable by id.
    int id;
    const char* text;
    // An empty string means no key. The key shown after the tab in the text is only a label, so a
    // change of shortcut has to be made in both places.
    const char* shortcut;
    const char* prompt;
    bool checkable;
};

// clang-format off
constexpr CommandDefinition kCommands[] = {
    {ID_APP_EXIT, QT_TRANSLATE_NOOP("CMainFrame", "E&xit"), "", "", false},
    {ID_GET_TICKETS, QT_TRANSLATE_NOOP("CMainFrame", "&Get Ticket(s)\tCtrl+T"), "Ctrl+T", QT_TRANSLATE_NOOP("CMainFrame", "Activate all tickets/tokens\n Initialize Ticket(s) "), false},
    {ID_RENEW_TICKETS, QT_TRANSLATE_NOOP("CMainFrame", "&Renew Ticket(s)\tCtrl+R"), "Ctrl+R", QT_TRANSLATE_NOOP("CMainFrame", "Re-activate all tickets/tokens\n Renew Tickets(s) "), false},
    {ID_IMPORT_TICKETS, QT_TRANSLATE_NOOP("CMainFrame", "&Import Ticket(s)/Token(s)\tCtrl+I"), "Ctrl+I", QT_TRANSLATE_NOOP("CMainFrame", "Convert MS Windows credentials into tickets/tokens\n Import Ticket(s) "), false},
    {ID_DESTROY_TICKETS, QT_TRANSLATE_NOOP("CMainFrame", "&Destroy Ticket(s)\tCtrl+D"), "Ctrl+D", QT_TRANSLATE_NOOP("CMainFrame", "Dispose of all tickets/tokens\n Destroy Ticket(s) "), false},
    {ID_CHANGE_PASSWORD, QT_TRANSLATE_NOOP("CMainFrame", "&Change Password..."), "", QT_TRANSLATE_NOOP("CMainFrame", "Modify password\n Change Password "), false},
    {ID_RESET_WINDOW, QT_TRANSLATE_NOOP("CMainFrame", "&Reset Window Size/Pos"), "", QT_TRANSLATE_NOOP("CMainFrame", "Refresh Tavro window to it's default size/position"), false},
    {ID_SYNCHRONIZE_TIME, QT_TRANSLATE_NOOP("CMainFrame", "&Synchronize Time"), "", QT_TRANSLATE_NOOP("CMainFrame", "Synchronize Time\n Synchronize Time  "), false},
    {ID_UPDATE_DISPLAY, QT_TRANSLATE_NOOP("CMainFrame", "&Update Display\tF5"), "F5", QT_TRANSLATE_NOOP("CMainFrame", "Refresh ticket tree display\n Update Display "), false},
    {ID_LARGE_ICONS, QT_TRANSLATE_NOOP("CMainFrame", "&Large Icons"), "", "", true},
    {ID_VIEW_TOOLBAR, QT_TRANSLATE_NOOP("CMainFrame", "&Toolbar"), "", QT_TRANSLATE_NOOP("CMainFrame", "Show or hide the toolbar\nToggle ToolBar"), true},
    {ID_VIEW_STATUS_BAR, QT_TRANSLATE_NOOP("CMainFrame", "&Status Bar"), "", QT_TRANSLATE_NOOP("CMainFrame", "Show or hide the status bar\nToggle StatusBar"), true},
    {ID_DEBUG_WINDOW, QT_TRANSLATE_NOOP("CMainFrame", "&Debug Window"), "", "", true},
    {ID_UPPERCASE_REALM, QT_TRANSLATE_NOOP("CMainFrame", "Upper &Case Realm Name"), "", "", true},
    {ID_AUTO_RENEW, QT_TRANSLATE_NOOP("CMainFrame", "&Automatic Ticket Renewal"), "", "", true},
    {ID_EXPIRATION_ALARM, QT_TRANSLATE_NOOP("CMainFrame", "&Expiration Alarm"), "", "", true},
    {ID_DESTROY_ON_EXIT, QT_TRANSLATE_NOOP("CMainFrame", "&Destroy Tickets/Tokens on Exit"), "", "", true},
    {ID_TAVRO_PROPERTIES, QT_TRANSLATE_NOOP("CMainFrame", "&Tavro Properties...\tCtrl+L"), "Ctrl+L", "", false},
    {ID_KRB_PROPERTIES, QT_TRANSLATE_NOOP("CMainFrame", "&Kerberos Properties...\tCtrl+K"), "Ctrl+K", "", false},
    {ID_KRB4_PROPERTIES, QT_TRANSLATE_NOOP("CMainFrame", "Kerberos v&4 Properties...\tCtrl+4"), "Ctrl+4", "", false},
    {ID_KRB5_PROPERTIES, QT_TRANSLATE_NOOP("CMainFrame", "Kerberos v&5 Properties...\tCtrl+5"), "Ctrl+5", "", false},
    {ID_AFS_PROPERTIES, QT_TRANSLATE_NOOP("CMainFrame", "&AFS Properties\tCtrl+A"), "Ctrl+A", "", false},
    {ID_WHY_USE_TAVRO, QT_TRANSLATE_NOOP("CMainFrame", "Why Use Tavro"), "", "", false},
    {ID_ABOUT_KERBEROS, QT_TRANSLATE_NOOP("CMainFrame", "About &Kerberos "), "", "", false},
    {ID_HELP_CONTENTS, QT_TRANSLATE_NOOP("CMainFrame", "&Contents"), "", "", false},
    {ID_HELP_INDEX, QT_TRANSLATE_NOOP("CMainFrame", "&Index"), "", "", false},
    {ID_APP_ABOUT, QT_TRANSLATE_NOOP("CMainFrame", "&About Tavro"), "", "", false},
    // Keys of the accelerator table without a menu item.
    {ID_HELP, "", "F1", "", false},
    {ID_CONTEXT_HELP, "", "Shift+F1", "", false},
};
// clang-format on

constexpr int kSeparator = 0;

// One menu of the menu bar, with its items from top to bottom; an item equal to kSeparator becomes
// a dividing line.
struct MenuDefinition
{
    const char* objectName;
    const char* title;
    std::initializer_list<int> items;
};

// Each id other than kSeparator needs a row in kCommands, as createMenus adds whatever m_actions
// returns for it without a check for null.
const MenuDefinition kMenus[] = {
    {"fileMenu", QT_TRANSLATE_NOOP("CMainFrame", "&File"), {ID_APP_EXIT}},
    {"actionMenu",
     QT_TRANSLATE_NOOP("CMainFrame", "&Action"),
     {ID_GET_TICKETS, ID_RENEW_TICKETS, ID_IMPORT_TICKETS, ID_DESTROY_TICKETS, kSeparator, ID_CHANGE_PASSWORD,
      kSeparator, ID_RESET_WINDOW, ID_SYNCHRONIZE_TIME, ID_UPDATE_DISPLAY}},
    {"viewMenu",
     QT_TRANSLATE_NOOP("CMainFrame", "&View"),
     {ID_LARGE_ICONS, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_DEBUG_WINDOW}},
    {"optionsMenu",
     QT_TRANSLATE_NOOP("CMainFrame", "&Options"),
     {ID_UPPERCASE_REALM, ID_AUTO_RENEW, ID_EXPIRATION_ALARM, ID_DESTROY_ON_EXIT, kSeparator, ID_TAVRO_PROPERTIES,
      ID_KRB_PROPERTIES, ID_KRB4_PROPERTIES, ID_KRB5_PROPERTIES, ID_AFS_PROPERTIES}},
    {"helpMenu",
     QT_TRANSLATE_NOOP("CMainFrame", "&Help"),
     {ID_WHY_USE_TAVRO, ID_ABOUT_KERBEROS, kSeparator, ID_HELP_CONTENTS, ID_HELP_INDEX, kSeparator, ID_APP_ABOUT}},
};

/// The tool bar's buttons, with the images that stand for them.
struct ToolButtonDefinition
{
    int id;
    // Null for a separator, which createToolBar handles before it reads the image.
    const char* image;
};

constexpr ToolButtonDefinition kToolButtons[] = {
    {ID_GET_TICKETS, "get"},         {ID_RENEW_TICKETS, "renew"},   {ID_IMPORT_TICKETS, "import"},
    {ID_DESTROY_TICKETS, "destroy"}, {kSeparator, nullptr},         {ID_CHANGE_PASSWORD, "password"},
    {kSeparator, nullptr},           {ID_UPDATE_DISPLAY, "update"}, {ID_SYNCHRONIZE_TIME, "timesync"},
};

// The context has to be the same "CMainFrame" that the QT_TRANSLATE_NOOP entries in the tables
// name, or the lookup misses and the source text is shown.
QString translated(const char* text)
{
    return QCoreApplication::translate("CMainFrame", text);
}

// The right and bottom lie one past the last pixel, unlike QRect::right() and bottom(). A QRect
// with left 10 and width 100 gives right 110, where QRect::right() would say 109; the width is
// then simply right minus left.
PlacementRect rectOf(const QRect& rect)
{
    return PlacementRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

} // namespace

CMainFrame::CMainFrame(tavro::Settings* settings, QWidget* parent) : CTavroFrame(settings, parent)
{
    setObjectName(QStringLiteral("mainFrame"));
    // No minimise and maximise buttons: the close box already puts the window away into the tray.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Tavro32"));
    setWindowIcon(ProgramIcon());
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    // The actions come first, because the menus and the tool bar take theirs out of m_actions.
    createActions();
    createMenus();
    createToolBar();
    createStatusBar();
    applyStoredPlacement();
    // The starting point for recalcLayout, so that the next move or resize is compared with the
    // placement just applied.
    m_lastSizing = rectOf(frameGeometry());

    // The program ends through File/Exit (or the end of the session), not when its last visible window closes:
    // with the main window in the tray, closing the help window or a warning would end it otherwise.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Logging out closes every window; the program must let that happen rather than minimise.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { m_exiting = true; });
}

CMainFrame::~CMainFrame()
{
    // This has to happen here and not in the base destructor: minimisedForPlacement is virtual,
    // and by then the call would no longer reach this class's version. If closeEvent has already
    // saved, the call does nothing.
    savePlacement();
    // The view goes first, while the frame it works with is still whole.
    if (m_view) {
        m_view->attachFrame(nullptr);
        // The view is also a child of the window. Deleting it here takes it out of the child list
        // and clears the QPointer, so it is not deleted a second time.
        delete m_view;
    }
}

QAction* CMainFrame::action(int id) const
{
    return m_actions.value(id);
}

QLabel* CMainFrame::statusPane(int pane) const
{
    // Panes count from 1 and the array from 0: pane 2 is m_panes[1], and pane 0 or 3 gives null.
    return pane == 1 || pane == 2 ? m_panes[pane - 1] : nullptr;
}

// Builds one QAction for each row of kCommands, with the window as its owner. All of them lead to
// handleCommand, whether a menu, a button or a key sets them off.
void CMainFrame::createActions()
{
    for (const CommandDefinition& command : kCommands) {
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("command%1").arg(command.id));
        action->setData(command.id);
        if (*command.text)
            action->setText(translated(command.text));
        if (*command.shortcut)
            action->setShortcut(QKeySequence(QLatin1String(command.shortcut)));
        if (*command.prompt) {
            const QString prompt = translated(command.prompt);
            // "Modify password\n Change Password " gives the status tip "Modify password" and the
            // tool tip " Change Password ", with its spaces kept. A prompt without a line break is
            // all status tip, and the tool tip is then left to Qt, which derives it from the
            // action's text.
            const qsizetype lineBreak = prompt.indexOf(QLatin1Char('\n'));
            action->setStatusTip(lineBreak < 0 ? prompt : prompt.left(lineBreak));
            if (lineBreak >= 0)
                action->setToolTip(prompt.mid(lineBreak + 1));
        }
        action->setCheckable(command.checkable);
        // The tool bar later puts icons on these same shared actions; this keeps them out of the
        // menus.
        action->setIconVisibleInMenu(false);
        // Keys work wherever the focus is in the window, also with the menu bar hidden.
        action->setShortcutContext(Qt::WindowShortcut);
        // The id is captured by value, and the checked argument of the signal is dropped: handlers
        // work out the new state themselves.
        connect(action, &QAction::triggered, this, [this, id = command.id] { handleCommand(id); });
        m_actions.insert(command.id, action);
        // A shortcut works only for an action that belongs to a widget. Adding each one to the
        // window makes F1 and Shift+F1 work, which are in no menu, and keeps the others alive when
        // the menu bar is hidden.
        addAction(action);
    }
    // Nothing here handles AFS: the item goes as soon as its menu is shown, and its key does nothing.
    m_actions.value(ID_AFS_PROPERTIES)->setEnabled(false);
}

void CMainFrame::createMenus()
{
    for (const MenuDefinition& definition : kMenus) {
        QMenu* menu = menuBar()->addMenu(translated(definition.title));
        menu->setObjectName(QLatin1String(definition.objectName));
        for (int id : definition.items) {
            if (id == kSeparator)
                menu->addSeparator();
            else
                menu->addAction(m_actions.value(id));
        }
        // Each menu refreshes the states of all commands just before it opens, so nothing has to
        // update them when the state itself changes.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);
        m_menus << menu;
    }
}

void CMainFrame::createToolBar()
{
    m_toolBar = new QToolBar(tr("Toolbar"), this);
    // saveState and restoreState recognise a tool bar by its object name; with another name, a
    // stored position would no longer be found.
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_toolBar->setIconSize(QSize(18, 18));
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->setMovable(true);
    for (const ToolButtonDefinition& button : kToolButtons) {
        if (button.id == kSeparator) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* action = m_actions.value(button.id);
        // The icon goes on the shared action, which is how the button gets it.
        action->setIcon(ToolBarIcon(QLatin1String(button.image)));
        m_toolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    if (!m_toolBar->parent())
        tavro::showMessage(tr("There is problem creating the Tavro Toolbar!"), tr("Error"), tavro::MessageIcon::Error);
    // The signal's own flag is ignored, since it also turns false when the whole window is hidden,
    // for example into the tray. isVisibleTo asks whether the bar would show if the window did, so
    // the check mark survives that.
    connect(m_toolBar, &QToolBar::visibilityChanged, this,
            [this](bool) { m_actions.value(ID_VIEW_TOOLBAR)->setChecked(m_toolBar->isVisibleTo(this)); });
}

void CMainFrame::createStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("mainStatusBar"));
    // In the order of statusPane: the first name belongs to pane 1, the second to pane 2.
    const char* names[] = {"krb5StatusPane", "krb4StatusPane"};
    for (int i = 0; i < 2; ++i) {
        m_panes[i] = new QLabel(bar);
        m_panes[i]->setObjectName(QLatin1String(names[i]));
        m_panes[i]->setMinimumWidth(130);
        m_panes[i]->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // Permanent widgets stay in view while a temporary message, such as a command's prompt, is
        // showing.
        bar->addPermanentWidget(m_panes[i]);
    }
    // The message pane falls back to the idle prompt whenever a command's prompt goes away.
    const QString idle = tr(kIdlePrompt);
    // Showing the idle text emits messageChanged again from inside the handler. That second signal
    // carries a text that is not empty, so the exchange ends there.
    connect(bar, &QStatusBar::messageChanged, this, [bar, idle](const QString& message) {
        if (message.isEmpty())
            bar->showMessage(idle);
    });
    bar->showMessage(idle);
}

// The view must not be null, as it is called directly. The window becomes its owner through
// setCentralWidget, and m_view is set before attachFrame so that the view already finds itself
// when it calls back into the frame.
void CMainFrame::setView(CTavroView* view)
{
    m_view = view;
    setCentralWidget(view);
    view->attachFrame(this);
}

void CMainFrame::runCommand(int id)
{
    QAction* action = m_actions.value(id);
    // An id without a row in kCommands has no action to trigger or disable, so it goes straight to
    // handleCommand, which passes unknown ids on to the view.
    if (!action) {
        handleCommand(id);
        return;
    }
    // The enabled state may be stale, because it is otherwise refreshed only when a menu opens;
    // without this the check below could judge by an old state.
    updateCommandStates();
    if (action->isEnabled())
        action->trigger();
}

void CMainFrame::updateCommandStates()
{
    // setChecked does not emit triggered, so bringing the marks up to date here does not run the
    // commands.
    m_actions.value(ID_VIEW_TOOLBAR)->setChecked(m_toolBar->isVisibleTo(this));
    m_actions.value(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisibleTo(this));
    // The AFS item leaves its menu the first time the menus are brought up to date.
    QAction* afs = m_actions.value(ID_AFS_PROPERTIES);
    for (QMenu* menu : std::as_const(m_menus))
        menu->removeAction(afs);
    // Off again on every update. Once out of the menus the action still exists and still belongs
    // to the window, so its key would work if it were enabled.
    afs->setEnabled(false);
    if (m_view)
        m_view->updateCommandStates();
}

// The single point where commands are carried out. The frame's own are dealt with here; the rest
// go to the view, and are dropped while there is none.
void CMainFrame::handleCommand(int id)
{
    switch (id) {
    case ID_APP_EXIT:
        exitForGood();
        return;
    case ID_RESET_WINDOW:
        resetWindowPlacement();
        return;
    case ID_VIEW_TOOLBAR:
        m_toolBar->setVisible(!m_toolBar->isVisibleTo(this));
        // Triggering a checkable action has already flipped its mark. Setting it from the bar's
        // real visibility keeps the two together even if they had drifted apart before.
        m_actions.value(ID_VIEW_TOOLBAR)->setChecked(m_toolBar->isVisibleTo(this));
        return;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisibleTo(this));
        m_actions.value(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisibleTo(this));
        return;
    case ID_HELP_INDEX:
    case ID_HELP:
    case ID_CONTEXT_HELP:
        showHelpContents();
        return;
    // Named so that it does not fall through to the default case and reach the view.
    case ID_AFS_PROPERTIES:
        return;
    default:
        if (m_view)
            m_view->OnCommand(id);
        return;
    }
}

void CMainFrame::showHelpContents()
{
    if (m_view)
        m_view->OnCommand(ID_HELP_CONTENTS);
}

bool CMainFrame::ShowInTaskbar(bool on)
{
    // A window that is not shown has no task-bar button; showing it brings the button back.
    if (on)
        show();
    else
        hide();
    return true;
}

bool CMainFrame::hidesIntoTray() const
{
    return m_view && m_view->trayIconShown();
}

void CMainFrame::restoreAndRaise()
{
    // The hidden window is shown first, then its state is settled. Minimised and maximised can
    // both be set, so a window that was maximised before it was put away comes back maximised;
    // otherwise showNormal clears the minimised state.
    if (isMinimized() || !isVisible()) {
        ShowInTaskbar(true);
        if (windowState() & Qt::WindowMaximized)
            showMaximized();
        else
            showNormal();
    }
    raise();
    activateWindow();
}

bool CMainFrame::minimisedForPlacement() const
{
    // WindowHidden is asked as well as the window state, so a window put away in the tray counts
    // as minimised whichever of the two says so.
    return WindowHidden.load() != 0 || CTavroFrame::minimisedForPlacement();
}

void CMainFrame::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // Read before it is overwritten below, so that only the change from 0 to 1 hides the
        // window; a further state change while it is already minimised does not.
        const int wasHidden = WindowHidden.load();
        const Qt::WindowStates state = windowState();
        if (state & Qt::WindowMinimized)
            WindowHidden = 1;
        else
            WindowHidden = 0;
        // Without a tray the window stays minimised in the task bar, where the user can find it again. A window
        // on its way to the screen may read as minimised for a moment (openbox marks a window it takes on as
        // iconic until it shows it): putting it away then would lose it, as nothing brings it back.
        if (wasHidden == 0 && WindowHidden.load() == 1 && hidesIntoTray() && !m_appearing) {
            // Hiding waits until the event loop runs again, so the window is not hidden in the
            // middle of its own state change. The value is checked once more because the window
            // may have been restored meanwhile, and with this as context the timer is dropped if
            // the window is destroyed.
            QTimer::singleShot(0, this, [this] {
                if (WindowHidden.load() == 1)
                    ShowInTaskbar(false);
            });
        }
    }
    CTavroFrame::changeEvent(event);
}

void CMainFrame::showEvent(QShowEvent* event)
{
    CTavroFrame::showEvent(event);
    // Set on every show and cleared by eventFilter once the window is exposed. In between,
    // changeEvent records a minimised state but does not hide the window.
    m_appearing = true;
    // The native window exists only once the widget has been created on the platform, so the
    // filter is installed here rather than in the constructor, and just once.
    if (QWindow* window = windowHandle(); window && !m_watchingExposure) {
        window->installEventFilter(this);
        m_watchingExposure = true;
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // An expose event also arrives when a window stops being exposed, hence the question to
    // isExposed(). The event itself is passed on.
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed())
        m_appearing = false;
    return CTavroFrame::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!m_exiting) {
        // The close box puts the window away; leaving the program goes through File/Exit.
        event->ignore();
        // The other state bits are kept: a maximised, active window becomes maximised and
        // minimised, which lets restoreAndRaise bring it back maximised. The state change then
        // runs through changeEvent, which decides about the tray.
        setWindowState((windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
        return;
    }
    savePlacement();
    event->accept();
    // Needed because the constructor turned off quitting with the last window.
    QCoreApplication::quit();
}

void CMainFrame::exitForGood()
{
    // Before close(), or closeEvent would ignore the event and minimise. The flag is never
    // cleared, so later close events are accepted too.
    m_exiting = true;
    close();
    QCoreApplication::quit();
}

void CMainFrame::moveEvent(QMoveEvent* event)
{
    CTavroFrame::moveEvent(event);
    // A move counts as well, since dragging the left or top edge changes the window's position
    // along with its size.
    recalcLayout();
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    CTavroFrame::resizeEvent(event);
    recalcLayout();
}

void CMainFrame::recalcLayout()
{
    const PlacementRect now = rectOf(frameGeometry());
    const int edge = DraggedEdge(m_lastSizing, now);
    m_lastSizing = now;
    // A SizingEdge of 0 switches this tracking off and is left alone; otherwise the new edge
    // replaces the old one, and an edge of 0 keeps the last one known.
    if (SizingEdge.load() != 0 && edge != 0)
        SizingEdge = edge;
    if (SizingEdge.load() != 0 && !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) {
        PlacementRect normal = normalPlacement();
        // Setting the placement can send new move and resize events that enter this method again.
        // m_lastSizing was updated above, so the nested call compares with the current rectangle
        // and not with the one before the drag.
        if (ApplySizingLimits(SizingEdge.load(), now, normal))
            setNormalPlacement(normal);
    }
    LayoutPending = 1;
    if (m_view)
        m_view->requestTreeFit();
}

void CMainFrame::resetWindowPlacement()
{
    // While this is 0, the move and resize events caused by the new placement pass through
    // recalcLayout without the sizing limits, which could otherwise alter the default size. A
    // nonzero value afterwards turns them on again.
    SizingEdge = 0;
    setNormalPlacement(kDefaultPlacement);
    SizingEdge = 4;
}

bool CMainFrame::event(QEvent* event)
{
    // The base class goes first: on the first activation it restores the tool bar and the status
    // bar, so the view is activated with the bars already in place.
    const bool result = CTavroFrame::event(event);
    if (event->type() == QEvent::WindowActivate && m_view)
        m_view->activateView();
    return result;
}
