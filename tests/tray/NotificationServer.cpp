// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/tray/NotificationServer.h"

#include <QDBusConnectionInterface>

namespace tavro::test {

namespace {

// Plays the part of a desktop notification daemon on the D-Bus connection it is given, so that
// notifications can be inspected and answered from code. Calls from the bus arrive at the adaptor,
// which hands them to the server; the server stores what it received and picks the id to return.
// Signals go the other way: the server emits them and the adaptor repeats them on the bus.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

NotificationServer::NotificationServer(QDBusConnection bus) : m_bus(std::move(bus))
{
    // The server owns the adaptor as its QObject parent. It is made before registerObject(), which
    // by default exports an object's adaptors.
    new NotificationServerAdaptor(this);
    // The name comes last, so whoever sees the service appear finds the object in place. If
    // another process owns the name, m_ready is false.
    m_ready = m_bus.isConnected() && m_bus.registerObject(kPath, this) && m_bus.registerService(kService);
}

NotificationServer::~NotificationServer()
{
    m_bus.unregisterService(kService);
    m_bus.unregisterObject(kPath);
}

uint NotificationServer::notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                                const QString& body, const QStringList& actions, const QVariantMap& hints,
                                int expireTimeout)
{
    // A replacement keeps its id and uses up no new one: with m_nextId at 5, replacesId 0 gives 5,
    // then replacesId 5 gives 5 again and m_nextId stays 6. Both calls are recorded as separate
    // entries.
    ReceivedNotification notification{replacesId != 0 ? replacesId : m_nextId++,
                                      appName,
                                      replacesId,
                                      appIcon,
                                      summary,
                                      body,
                                      actions,
                                      hints,
                                      expireTimeout};
    m_received.push_back(notification);
    return notification.id;
}

void NotificationServer::invoke(uint id, const QString& action)
{
    Q_EMIT ActionInvoked(id, action);
}

void NotificationServer::close(uint id, uint reason)
{
    Q_EMIT NotificationClosed(id, reason);
}

NotificationServerAdaptor::NotificationServerAdaptor(NotificationServer* server)
    : QDBusAbstractAdaptor(server), m_server(server)
{
    connect(server, &NotificationServer::ActionInvoked, this, &NotificationServerAdaptor::ActionInvoked);
    connect(server, &NotificationServer::NotificationClosed, this, &NotificationServerAdaptor::NotificationClosed);
}

uint NotificationServerAdaptor::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                       const QString& summary, const QString& body, const QStringList& actions,
                                       const QVariantMap& hints, int expire_timeout)
{
    return m_server->notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout);
}

QStringList NotificationServerAdaptor::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

QString NotificationServerAdaptor::GetServerInformation(QString& vendor, QString& version, QString& spec_version)
{
    vendor = QStringLiteral("Tavro tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("tavro-test-notifications");
}

void NotificationServerAdaptor::CloseNotification(uint id)
{
    // Reason 3 is the specification's code for a notification closed by this very call. The id is
    // not looked up, so an unknown one is also announced as closed.
    m_server->close(id, 3);
}

} // namespace tavro::test
