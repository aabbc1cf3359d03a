// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tavro::test {

/// One picture of an item: width, height and ARGB32 pixels in network byte order.
struct TrayImage
{
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

/// An item's tooltip (D-Bus type (sa(iiay)ss)).
struct TrayToolTip
{
    QString iconName;
    QList<TrayImage> images;
    QString title;
    QString text;
};

/// One entry of a com.canonical.dbusmenu layout, with the properties a host draws it by (defaults filled in).
struct TrayMenuEntry
{
    int id = 0;
    QString type;  ///< "standard" or "separator"
    QString label; ///< the mnemonic marked with "_"
    bool enabled = true;
    bool visible = true;
    QString toggleType; ///< "", "checkmark" or "radio"
    int toggleState = -1;
    QList<TrayMenuEntry> children;
};

/**
 * What a desktop's tray does with a program's StatusNotifierItem, over the test's connection: it reads the
 * item's properties, activates it, and opens and drives its menu through com.canonical.dbusmenu. Every call
 * blocks until the program answers; failures are told through error().
 */
class StatusNotifierHost
{
public:
    /// `item` as the watcher lists it: "<bus name><object path>".
    StatusNotifierHost(const QDBusConnection& connection, const QString& item);

    /// The items the watcher of the connection's bus lists now.
    static QStringList registeredItems(const QDBusConnection& connection, QString* error = nullptr);

    QString error() const { return m_error; }

    /// A property of org.kde.StatusNotifierItem, invalid on failure.
    QVariant property(const QString& name);
    TrayToolTip toolTip();
    QString iconName();
    QList<TrayImage> iconPixmaps();

    /// Activate(x, y): a left click on the icon. False when the call failed.
    bool activate(int x, int y);

    /// Opens the menu as a host does: AboutToShow on its root, then the whole layout. Empty on failure.
    QList<TrayMenuEntry> openMenu();
    /// The entry with this label among `entries`, or null.
    static const TrayMenuEntry* find(const QList<TrayMenuEntry>& entries, const QString& label);
    /// Event(id, "clicked"): the user chose the entry.
    bool click(int id);

private:
    QString menuPath();
    bool failed(const QString& what, const QString& why);

    QDBusConnection m_connection;
    QString m_service;
    QString m_path;
    QString m_error;
};

} // namespace tavro::test
