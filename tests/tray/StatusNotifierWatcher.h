// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

class QDBusServiceWatcher;

namespace tavro::test {

/**
 * The registry of tray icons that desktops run as org.kde.StatusNotifierWatcher: programs register their
 * StatusNotifierItem here and the hosts that draw them learn about them. This one stands for the host too,
 * so it always reports one, which is what makes a program's QSystemTrayIcon export itself over D-Bus.
 *
 * An item is listed as "<unique bus name><object path>": one registered by a bus name lives at
 * /StatusNotifierItem, one registered by an object path under the caller's connection. An item leaves the
 * list when its connection goes.
 */
class StatusNotifierWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    static constexpr const char* kService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kPath = "/StatusNotifierWatcher";

    explicit StatusNotifierWatcher(const QDBusConnection& connection, QObject* parent = nullptr);

    /// Exports the object and takes the service name; false, with error() telling why, when the bus refused.
    bool publish();
    QString error() const { return m_error; }

    QStringList registeredStatusNotifierItems() const { return m_items; }
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    void onOwnerGone(const QString& service);

    QDBusConnection m_connection;
    QDBusServiceWatcher* m_owners = nullptr;
    QStringList m_items;
    QString m_error;
};

} // namespace tavro::test
