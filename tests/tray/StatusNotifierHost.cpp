// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/tray/StatusNotifierHost.h"

#include "tests/tray/StatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace tavro::test {

namespace {

// Plays the tray's side of the D-Bus conversation: methods build a call, block on its reply and
// unpack the answer into plain structs. Item properties go through property() and Properties.Get,
// while menu calls first ask the item for its menu path. A menu is used in order: openMenu()
// fetches the entries, find() picks one by label, and click() sends its id back. A failed call
// leaves its message in m_error, which a later success does not clear.
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Reads an a(iiay) value. A QDBusArgument is a cursor that advances even through a const
// reference, so the reads must follow the signature's order, and toolTip() can carry on with the
// fields after the array.
QList<TrayImage> readImages(const QDBusArgument& argument)
{
    QList<TrayImage> images;
    argument.beginArray();
    while (!argument.atEnd()) {
        TrayImage image;
        argument.beginStructure();
        argument >> image.width >> image.height >> image.pixels;
        argument.endStructure();
        images << image;
    }
    argument.endArray();
    return images;
}

// Reads one (ia{sv}av) node of the layout. Children arrive wrapped in variants, so each is
// unwrapped to an argument of its own and read by recursion, down to nodes whose array is empty.
TrayMenuEntry readEntry(const QDBusArgument& argument)
{
    TrayMenuEntry entry;
    QVariantMap properties;
    argument.beginStructure();
    argument >> entry.id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children << readEntry(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();

    // The menu protocol leaves out properties that have their default value, so the defaults are
    // supplied here. An entry sent with only the label "E_xit" becomes a standard, enabled,
    // visible one with toggle state -1.
    entry.type = properties.value(QStringLiteral("type"), QStringLiteral("standard")).toString();
    entry.label = properties.value(QStringLiteral("label")).toString();
    entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
    entry.toggleType = properties.value(QStringLiteral("toggle-type")).toString();
    entry.toggleState = properties.value(QStringLiteral("toggle-state"), -1).toInt();
    return entry;
}

/// The value of a Properties.Get answer.
QVariant propertyValue(const QDBusMessage& reply)
{
    // An error reply or an empty one gives an invalid QVariant, which the callers' conversions
    // turn into empty values.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().first().value<QDBusVariant>().variant();
}

} // namespace

StatusNotifierHost::StatusNotifierHost(const QDBusConnection& connection, const QString& item)
    : m_connection(connection)
{
    // A bus name can't contain a slash, so the first one starts the path and stays part of it:
    // ":1.5/StatusNotifierItem" splits at index 4 into ":1.5" and "/StatusNotifierItem". Without a
    // slash the whole string is the service and the path is the conventional one.
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    m_service = slash < 0 ? item : item.left(slash);
    m_path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
}

// Static because the list is needed before there is an item to make a host for. An empty list
// means either no items or a failed call; only `error` tells them apart.
QStringList StatusNotifierHost::registeredItems(const QDBusConnection& connection, QString* error)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(StatusNotifierWatcher::kService),
                                       QLatin1String(StatusNotifierWatcher::kPath), kProperties, QStringLiteral("Get"));
    call << QLatin1String(StatusNotifierWatcher::kService) << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = connection.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = reply.errorMessage();
        return {};
    }
    return propertyValue(reply).toStringList();
}

bool StatusNotifierHost::failed(const QString& what, const QString& why)
{
    // The constant false lets callers record the failure and return it in one statement.
    m_error = what + QStringLiteral(": ") + why;
    return false;
}

QVariant StatusNotifierHost::property(const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, m_path, kProperties, QStringLiteral("Get"));
    call << kItemInterface << name;
    const QDBusMessage reply = m_connection.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failed(name, reply.errorMessage());
        return QVariant();
    }
    return propertyValue(reply);
}

TrayToolTip StatusNotifierHost::toolTip()
{
    TrayToolTip tip;
    const QVariant value = property(QStringLiteral("ToolTip"));
    // A failed read gives an invalid value, so the caller gets an empty tip and has to look at
    // error() to learn why.
    if (!value.canConvert<QDBusArgument>())
        return tip;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginStructure();
    argument >> tip.iconName;
    tip.images = readImages(argument);
    argument >> tip.title >> tip.text;
    argument.endStructure();
    return tip;
}

QString StatusNotifierHost::iconName()
{
    return property(QStringLiteral("IconName")).toString();
}

QList<TrayImage> StatusNotifierHost::iconPixmaps()
{
    const QVariant value = property(QStringLiteral("IconPixmap"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    return readImages(value.value<QDBusArgument>());
}

bool StatusNotifierHost::activate(int x, int y)
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, m_path, kItemInterface, QStringLiteral("Activate"));
    call << x << y;
    const QDBusMessage reply = m_connection.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return failed(QStringLiteral("Activate"), reply.errorMessage());
    return true;
}

QString StatusNotifierHost::menuPath()
{
    // A failed read or a value of another type converts to an empty path, which openMenu() checks
    // for.
    return property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

QList<TrayMenuEntry> StatusNotifierHost::openMenu()
{
    const QString path = menuPath();
    if (path.isEmpty()) {
        failed(QStringLiteral("Menu"), QStringLiteral("the item names no menu"));
        return {};
    }
    // Id 0 is the menu's root. This call gives the program the chance to update its entries, so it
    // has to precede GetLayout; the answer's content is not needed, as the layout is fetched
    // regardless.
    QDBusMessage aboutToShow =
        QDBusMessage::createMethodCall(m_service, path, kMenuInterface, QStringLiteral("AboutToShow"));
    aboutToShow << 0;
    const QDBusMessage shown = m_connection.call(aboutToShow);
    if (shown.type() != QDBusMessage::ReplyMessage) {
        failed(QStringLiteral("AboutToShow"), shown.errorMessage());
        return {};
    }
    QDBusMessage getLayout =
        QDBusMessage::createMethodCall(m_service, path, kMenuInterface, QStringLiteral("GetLayout"));
    // Starting at root 0, depth -1 asks for all levels, and the empty name list asks for all
    // properties.
    getLayout << 0 << -1 << QStringList();
    const QDBusMessage layout = m_connection.call(getLayout);
    // The answer holds a revision number and then the root node, so the layout is argument 1.
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() != 2) {
        failed(QStringLiteral("GetLayout"), layout.errorMessage());
        return {};
    }
    // The root is only a container; its children are the entries a user sees.
    return readEntry(layout.arguments().at(1).value<QDBusArgument>()).children;
}

const TrayMenuEntry* StatusNotifierHost::find(const QList<TrayMenuEntry>& entries, const QString& label)
{
    // Returns the first match, with the "_" mnemonic mark counted as part of the label. The
    // pointer refers into the caller's list, so that list must outlive it unchanged.
    for (const TrayMenuEntry& entry : entries) {
        if (entry.label == label)
            return &entry;
    }
    return nullptr;
}

bool StatusNotifierHost::click(int id)
{
    const QString path = menuPath();
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, kMenuInterface, QStringLiteral("Event"));
    // The types have to match the signature isvu: the QDBusVariant wrapper makes the event data a
    // variant, and 0u makes the timestamp unsigned.
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    const QDBusMessage reply = m_connection.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return failed(QStringLiteral("Event"), reply.errorMessage());
    return true;
}

} // namespace tavro::test
