// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

class QDBusPendingCallWatcher;

namespace tavro {

/**
 * The desktop's notifications, through the org.freedesktop.Notifications service on the session bus. Each
 * notification carries the action "Get Tickets"; when the user picks it on one of ours, getTicketsInvoked()
 * is emitted.
 *
 * Every call is asynchronous, so a bus or a notification server that is slow or missing never holds up the
 * caller's thread: without a bus nothing is sent, and a call that fails is dropped. A new notification
 * takes the place of the previous one still on the screen, so that the warnings do not pile up.
 */
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    /// On the user's session bus.
    explicit DesktopNotifications(QObject* parent = nullptr);
    /// On `bus`.
    DesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    /// Sends the notification and returns at once.
    void notify(const QString& summary, const QString& body);

    /// The key of the "Get Tickets" action.
    static QString getTicketsAction();

Q_SIGNALS:
    /// The user picked "Get Tickets" on one of this object's notifications.
    void getTicketsInvoked();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    void listen();
    void onNotifyFinished(QDBusPendingCallWatcher* call);

    QDBusConnection m_bus;
    bool m_listening = false;
    /// Ours that the server has not said are closed; the last of them is replaced by the next.
    QSet<uint> m_open;
    uint m_last = 0;
};

} // namespace tavro
