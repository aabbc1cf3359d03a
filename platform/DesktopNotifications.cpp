// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/DesktopNotifications.h"

#include "platform/Platform.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tavro {

namespace {

// Sends notifications over D-Bus and turns the server's signals back into a Qt signal. notify()
// subscribes through listen(), posts the call and returns; onNotifyFinished() later records the id
// the server gave. That id, held in m_open until the server reports it closed, decides whether a
// picked action is ours and whether the next notification replaces this one.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : DesktopNotifications(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {}

DesktopNotifications::~DesktopNotifications() = default;

QString DesktopNotifications::getTicketsAction()
{
    return QStringLiteral("get-tickets");
}

void DesktopNotifications::listen()
{
    if (m_listening)
        return;
    // The server's signals are broadcast to every client; the ids sort out ours.
    m_listening = true;
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifications::notify(const QString& summary, const QString& body)
{
    if (!m_bus.isConnected())
        return;
    // Subscribed before the call goes out, so that no signal about the new notification can come
    // too early to be heard.
    listen();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kApplicationId));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    const QStringList actions = {getTicketsAction(), tr("Get Tickets")};
    // The second argument is the id to replace, and 0 asks for a new notification. With m_last at
    // 7, 7 is sent while m_open holds it, and 0 once it was closed.
    call << tr("Tavro") << uint(m_open.contains(m_last) ? m_last : 0) << QString::fromLatin1(kApplicationId) << summary
         << body << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifications::onNotifyFinished);
}

void DesktopNotifications::onNotifyFinished(QDBusPendingCallWatcher* call)
{
    // The watcher is still emitting its finished signal here, so it may only be deleted later.
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    // No server, or one that refused: the warning box stands alone.
    if (reply.isError())
        return;
    m_last = reply.value();
    m_open.insert(m_last);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action)
{
    if (m_open.contains(id) && action == getTicketsAction())
        Q_EMIT getTicketsInvoked();
}

void DesktopNotifications::onNotificationClosed(uint id, uint)
{
    // Ids of other programs arrive here too; removing one that is not in the set does nothing.
    m_open.remove(id);
}

} // namespace tavro
