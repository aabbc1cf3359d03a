// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/tray/StatusNotifierWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace tavro::test {

// Keeps the list of registered tray items in step with the connections that own them. publish()
// puts the object on the bus; registrations then add an "owner/path" string to m_items and have
// m_owners watch that owner. When the owner leaves the bus, onOwnerGone() drops its items, and
// both changes are announced by signals.
StatusNotifierWatcher::StatusNotifierWatcher(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection),
      m_owners(new QDBusServiceWatcher(QString(), connection, QDBusServiceWatcher::WatchForUnregistration, this))
{
    connect(m_owners, &QDBusServiceWatcher::serviceUnregistered, this, &StatusNotifierWatcher::onOwnerGone);
}

bool StatusNotifierWatcher::publish()
{
    if (!m_connection.isConnected()) {
        m_error = QStringLiteral("not connected to the bus: %1").arg(m_connection.lastError().message());
        return false;
    }
    // The object is exported before the name is taken, so whoever sees the name appear already
    // finds the object.
    if (!m_connection.registerObject(QLatin1String(kPath), this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                         QDBusConnection::ExportAllProperties)) {
        m_error =
            QStringLiteral("could not export %1: %2").arg(QLatin1String(kPath), m_connection.lastError().message());
        return false;
    }
    if (!m_connection.registerService(QLatin1String(kService))) {
        m_error =
            QStringLiteral("could not own %1: %2").arg(QLatin1String(kService), m_connection.lastError().message());
        return false;
    }
    return true;
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service)
{
    // message() is only meaningful during a D-Bus call. Called directly with a path, the slot has
    // no owner to list and returns without adding anything.
    const QString caller = calledFromDBus() ? message().service() : QString();
    QString owner = service;
    QString path = QStringLiteral("/StatusNotifierItem");
    if (service.startsWith(QLatin1Char('/'))) {
        owner = caller;
        path = service;
    } else if (QDBusConnectionInterface* bus = m_connection.interface()) {
        // Listed by the owner's unique name, so that the item goes when that connection goes.
        const QString unique = bus->serviceOwner(service);
        if (!unique.isEmpty())
            owner = unique;
    }
    if (owner.isEmpty())
        return;
    const QString item = owner + path;
    // Registering the same item again neither lists nor announces it twice.
    if (m_items.contains(item))
        return;
    m_items << item;
    m_owners->addWatchedService(owner);
    Q_EMIT StatusNotifierItemRegistered(item);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&)
{
    Q_EMIT StatusNotifierHostRegistered();
}

void StatusNotifierWatcher::onOwnerGone(const QString& service)
{
    // The slash keeps ":1.1" from also matching items of ":1.10".
    const QString prefix = service + QLatin1Char('/');
    // Going backwards, takeAt() shifts only entries already visited.
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (!m_items[i].startsWith(prefix))
            continue;
        const QString item = m_items.takeAt(i);
        Q_EMIT StatusNotifierItemUnregistered(item);
    }
    m_owners->removeWatchedService(service);
}

} // namespace tavro::test
