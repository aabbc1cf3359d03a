// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace tavro::test {

/// One Notify call the server received.
struct ReceivedNotification
{
    uint id = 0;
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

/**
 * The notification server of a desktop, for tests: owns org.freedesktop.Notifications on the given connection,
 * keeps every notification it is sent, and plays the user who picks one of their actions (invoke()) or closes
 * them.
 */
class NotificationServer : public QObject
{
    Q_OBJECT

public:
    explicit NotificationServer(QDBusConnection bus);
    ~NotificationServer() override;

    /// Whether the server owns its name and serves its object.
    bool ready() const { return m_ready; }
    const std::vector<ReceivedNotification>& received() const { return m_received; }

    /// The user picks `action` on notification `id`.
    void invoke(uint id, const QString& action);

    uint notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void close(uint id, uint reason);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_ready = false;
    uint m_nextId = 1;
    std::vector<ReceivedNotification> m_received;
};

/// The org.freedesktop.Notifications interface of a NotificationServer.
class NotificationServerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationServerAdaptor(NotificationServer* server);

public Q_SLOTS:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);
    void CloseNotification(uint id);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action_key);
    void NotificationClosed(uint id, uint reason);

private:
    NotificationServer* m_server;
};

} // namespace tavro::test
