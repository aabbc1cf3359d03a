// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

/**
 * The program's icon in the tray. Its picture follows the principal node of
 * the ticket tree and its tip the remaining time. Once removed it stays
 * removed: later changes are ignored.
 *
 * Its menu offers the main ticket commands. A desktop that shows tray icons
 * over D-Bus (StatusNotifierItem) draws the menu itself from the one handed
 * to the icon in advance, so there is one menu for both kinds of tray, and
 * its items are brought up to date each time it is about to be shown.
 */
class CTavroTray : public QObject
{
    Q_OBJECT

public:
    enum class Action { Add, Modify, Delete };

    /// What the tray menu shows besides its fixed items.
    struct MenuState
    {
        bool windowHidden = false; ///< the first item opens the window (else it closes it)
        bool renewEnabled = false;
        bool importEnabled = false;
        bool destroyEnabled = false;
        bool autoRenew = false;       ///< check mark of "Automatic Ticket Renewal"
        bool expirationAlarm = false; ///< check mark of "Expiration Alarm"
    };
    /// Reads the menu's state when the menu is about to be shown; no value: no menu now.
    using MenuStateSource = std::function<std::optional<MenuState>()>;

    explicit CTavroTray(QObject* parent = nullptr);
    ~CTavroTray() override;

    /// Sets the picture for a principal image (7 to 10); the tip reads empty until the next SetTrayTip.
    void SetTrayIcon(Action action, int image);
    /// Sets the tip, cut to 127 characters.
    void SetTrayTip(const QString& text);

    bool added() const { return m_added; }
    bool deleted() const { return m_deleted; }
    /// The image index last set (-1 before the first).
    int image() const { return m_image; }
    QString tip() const;
    /// Whether the icon is really in a tray the user can see.
    bool shown() const;

    /**
     * Puts the tray menu's items into `menu` for `state`: the items in their order, each carrying its
     * command as data, "Open" as the default item. A menu that already holds them keeps them and only
     * takes the new texts, enabling and check marks, so that a desktop showing it keeps its item numbers.
     */
    static void fillMenu(QMenu& menu, const MenuState& state);

    /// Where the menu's state comes from; without a source the menu is not offered.
    void setMenuStateSource(MenuStateSource source);
    /// The tray menu, brought up to date from the source (null when the source has no state now).
    QMenu* refreshMenu();
    /// The tray menu as it stands (null before the first refresh or the first change of the icon).
    QMenu* menu() const { return m_menu.get(); }

Q_SIGNALS:
    /// A left click on the icon (or its activation by a desktop that shows it over D-Bus).
    void leftClicked();
    /// A right click on the icon, after the menu was offered.
    void contextRequested();
    /// A command chosen from the tray menu, once the menu is gone.
    void commandChosen(int id);

private:
    Action effective(Action action) const;
    void ensureIcon();
    void attachMenu();
    QMenu& ensureMenu();
    void popUpMenu();
    void scheduleMenuRefresh();

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    MenuStateSource m_menuState;
    bool m_added = false;
    bool m_deleted = false;
    bool m_refreshQueued = false;
    int m_image = -1;
};
