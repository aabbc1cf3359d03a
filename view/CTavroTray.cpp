// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/CTavroTray.h"

#include "view/CommandIds.h"
#include "view/Images.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <iterator>

namespace {

constexpr int kTipLength = 127;

constexpr int kSeparator = 0;

/// One item of the tray menu; the first one's text and command follow the window.
struct TrayMenuItem
{
    int id;
    const char* text;
    bool checkable;
};

// clang-format off
constexpr TrayMenuItem kMenuItems[] = {
    {ID_TRAY_CLOSE, nullptr, false},
    {kSeparator, nullptr, false},
    {ID_GET_TICKETS, QT_TRANSLATE_NOOP("CTavroTray", "&Get Tickets"), false},
    {ID_RENEW_TICKETS, QT_TRANSLATE_NOOP("CTavroTray", "&Renew Tickets"), false},
    {ID_IMPORT_TICKETS, QT_TRANSLATE_NOOP("CTavroTray", "&Import Tickets"), false},
    {ID_DESTROY_TICKETS, QT_TRANSLATE_NOOP("CTavroTray", "&Destroy Tickets"), false},
    {ID_CHANGE_PASSWORD, QT_TRANSLATE_NOOP("CTavroTray", "&Change Password"), false},
    {kSeparator, nullptr, false},
    {ID_AUTO_RENEW, QT_TRANSLATE_NOOP("CTavroTray", "&Automatic Ticket Renewal"), true},
    {ID_EXPIRATION_ALARM, QT_TRANSLATE_NOOP("CTavroTray", "&Expiration Alarm"), true},
    {kSeparator, nullptr, false},
    {ID_APP_EXIT, QT_TRANSLATE_NOOP("CTavroTray", "E&xit"), false},
};
// clang-format on

bool itemEnabled(int id, const CTavroTray::MenuState& state)
{
    switch (id) {
    case ID_RENEW_TICKETS:
        return state.renewEnabled;
    case ID_IMPORT_TICKETS:
        return state.importEnabled;
    case ID_DESTROY_TICKETS:
        return state.destroyEnabled;
    default:
        return true;
    }
}

bool itemChecked(int id, const CTavroTray::MenuState& state)
{
    switch (id) {
    case ID_AUTO_RENEW:
        return state.autoRenew;
    case ID_EXPIRATION_ALARM:
        return state.expirationAlarm;
    default:
        return false;
    }
}

} // namespace

CTavroTray::CTavroTray(QObject* parent) : QObject(parent) {}

CTavroTray::~CTavroTray() = default;

CTavroTray::Action CTavroTray::effective(Action action) const
{
    if (action == Action::Modify && !m_added)
        return Action::Add;
    return action;
}

void CTavroTray::ensureIcon()
{
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            Q_EMIT leftClicked();
            scheduleMenuRefresh();
        } else if (reason == QSystemTrayIcon::Context) {
            popUpMenu();
            Q_EMIT contextRequested();
        }
    });
    attachMenu();
}

void CTavroTray::setMenuStateSource(MenuStateSource source)
{
    m_menuState = std::move(source);
    attachMenu();
}

void CTavroTray::attachMenu()
{
    if (!m_icon || !m_menuState || m_icon->contextMenu())
        return;
    // A desktop that shows the icon over D-Bus reads the menu before anyone opens it: it must hold its items
    // from the start. Their states follow once the caller is done, as it may hold the ticket lock.
    fillMenu(ensureMenu(), MenuState{});
    m_icon->setContextMenu(m_menu.get());
    scheduleMenuRefresh();
}

QMenu& CTavroTray::ensureMenu()
{
    if (m_menu)
        return *m_menu;
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        if (refreshMenu())
            return;
        // No state now, so no menu: nothing in it can be chosen, and a menu on the screen goes again.
        for (QAction* action : m_menu->actions())
            action->setEnabled(false);
        QTimer::singleShot(0, m_menu.get(), &QMenu::close);
    });
    // The command runs once the menu is gone, as from the main menu; a desktop that sent the choice over
    // D-Bus gets its answer at once, even when the command opens a dialog.
    connect(m_menu.get(), &QMenu::triggered, this, [this](QAction* action) {
        const int id = action->data().toInt();
        if (id == kSeparator)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                Q_EMIT commandChosen(id);
                scheduleMenuRefresh();
            },
            Qt::QueuedConnection);
    });
    return *m_menu;
}

void CTavroTray::scheduleMenuRefresh()
{
    // Later, never from inside the caller: the tree rebuild changes the icon while it holds the ticket lock.
    // A desktop that shows the menu over D-Bus then holds the current states even if it does not ask first.
    if (!m_menuState || !m_menu || m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshQueued = false;
            refreshMenu();
        },
        Qt::QueuedConnection);
}

void CTavroTray::fillMenu(QMenu& menu, const MenuState& state)
{
    QList<QAction*> actions = menu.actions();
    if (actions.size() != qsizetype(std::size(kMenuItems))) {
        menu.clear();
        for (const TrayMenuItem& item : kMenuItems) {
            QAction* action = item.id == kSeparator ? menu.addSeparator() : menu.addAction(QString());
            action->setData(item.id);
            action->setCheckable(item.checkable);
        }
        actions = menu.actions();
    }
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const TrayMenuItem& item = kMenuItems[i];
        QAction* action = actions[i];
        if (item.id == kSeparator)
            continue;
        if (item.id == ID_TRAY_CLOSE) {
            action->setData(state.windowHidden ? ID_TRAY_OPEN : ID_TRAY_CLOSE);
            action->setText(state.windowHidden ? tr("&Open Tavro Window") : tr("&Close Tavro Window"));
        } else {
            action->setText(QCoreApplication::translate("CTavroTray", item.text));
        }
        action->setEnabled(itemEnabled(item.id, state));
        if (item.checkable)
            action->setChecked(itemChecked(item.id, state));
    }
    // "Open" stands out in bold while the window is away.
    menu.setDefaultAction(state.windowHidden ? actions.first() : nullptr);
}

QMenu* CTavroTray::refreshMenu()
{
    if (!m_menuState)
        return nullptr;
    const std::optional<MenuState> state = m_menuState();
    if (!state)
        return nullptr;
    QMenu& menu = ensureMenu();
    fillMenu(menu, *state);
    return &menu;
}

void CTavroTray::popUpMenu()
{
    // A tray drawn by the program itself has just shown the menu; a desktop that shows it over D-Bus asks for
    // it only when it cannot draw the menu itself.
    if (!m_menuState || (m_menu && m_menu->isVisible()))
        return;
    ensureMenu().popup(QCursor::pos());
}

void CTavroTray::SetTrayIcon(Action action, int image)
{
    if (m_deleted)
        return;
    action = effective(action);
    if (action == Action::Delete) {
        if (m_icon)
            m_icon->hide();
        m_icon.reset();
        m_deleted = true;
        return;
    }
    ensureIcon();
    m_image = image;
    m_icon->setIcon(TrayIconFor(image));
    m_icon->setToolTip(QString());
    if (action == Action::Add) {
        m_icon->show();
        m_added = true;
    }
    scheduleMenuRefresh();
}

void CTavroTray::SetTrayTip(const QString& text)
{
    if (m_deleted)
        return;
    // A tip before the first picture: the icon comes without one until the tree sets it.
    ensureIcon();
    // The monitor writes the tip every second; the tray hears of it only when it changed.
    const QString tip = text.left(kTipLength);
    if (m_icon->toolTip() != tip)
        m_icon->setToolTip(tip);
    if (!m_added) {
        m_icon->show();
        m_added = true;
    }
}

QString CTavroTray::tip() const
{
    return m_icon ? m_icon->toolTip() : QString();
}

bool CTavroTray::shown() const
{
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}
