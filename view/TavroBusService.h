// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

class CTavroView;
class QDBusMessage;
class TicketRequestQueue;

/**
 * The running window's interface on the session bus, for scripts and other programs: the name org.tavro.Tavro,
 * the object /org/tavro/Tavro, the interface org.tavro.Tavro1.
 *
 * - GetTickets(s title, s user, s realm, s note) -> i: another program's ticket request, as over the
 *   single-instance socket: the same bounds and refusals (an InvalidArgs error says which text is too long), the
 *   same queue of dialogs, one at a time, and the dialog's result (-1 failure, 0 cancelled, other values:
 *   tickets obtained) once the user has closed it.
 * - Renew() -> b: the Renew command, on a worker; true when the renewal gave valid tickets.
 * - Destroy() -> b: the Destroy command, with its question to the user; true when no tickets are left of it.
 * - Properties Principal (s), Expires (x), RenewUntil (x) (seconds since 1970, 0 when none) and State (s: "none",
 *   "valid", "expiring" in the last 15 minutes, "expired") of the Kerberos Five tickets, or of the Kerberos Four
 *   ones when there are no others, as of the latest listing; org.freedesktop.DBus.Properties.PropertiesChanged
 *   when they change.
 * - Signal TicketsChanged whenever the listing or a property changes.
 *
 * The replies of all three methods are delayed: the window thread never waits for a dialog or the KDC inside a
 * call. Everything runs on the window thread, except the renewal's worker. Only the user's own processes reach
 * the session bus, as its policy allows no other user to connect.
 */
class TavroBusService : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kServiceName = "org.tavro.Tavro";
    static constexpr const char* kObjectPath = "/org/tavro/Tavro";
    static constexpr const char* kInterface = "org.tavro.Tavro1";

    /**
     * Registers the object and the name on `connection` (by default the session bus), as a child of `view`.
     * Null, with a debug message only, when there is no bus or another program owns the name: the program goes
     * on without it.
     */
    static TavroBusService* start(CTavroView* view, TicketRequestQueue* requests,
                                  const QDBusConnection& connection = QDBusConnection::sessionBus());
    ~TavroBusService() override;

    QString principal() const { return m_published.principal; }
    qint64 expires() const { return m_published.expires; }
    qint64 renewUntil() const { return m_published.renewUntil; }
    QString state() const { return m_published.state; }

    int getTickets(const QString& title, const QString& user, const QString& realm, const QString& note,
                   const QDBusMessage& message);
    bool renew(const QDBusMessage& message);
    bool destroy(const QDBusMessage& message);

Q_SIGNALS:
    void ticketsChanged();

private:
    /// What the bus is told of the tickets.
    struct Published
    {
        QString principal;
        qint64 expires = 0;
        qint64 renewUntil = 0;
        QString state = QStringLiteral("none");
        QStringList listing;
        bool operator==(const Published&) const = default;
    };

    TavroBusService(CTavroView* view, TicketRequestQueue* requests, const QDBusConnection& connection);
    /// Reads the snapshot (and the tree's listing); false when the ticket lock was busy.
    bool read(Published& published) const;
    /// Publishes what the snapshot holds now, with the signals for what changed; tries again soon when busy.
    void refresh(bool announce = true);
    /// Arms the timer for the next change of State that time alone brings.
    void scheduleStateChange();

    QPointer<CTavroView> m_view;
    QPointer<TicketRequestQueue> m_requests;
    QDBusConnection m_connection;
    Published m_published;
    bool m_listed = false;
    QTimer m_stateTimer;
};

/// The interface org.tavro.Tavro1 of TavroBusService, as the bus sees it.
class TavroBusAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tavro.Tavro1")
    Q_CLASSINFO("D-Bus Introspection", "  <interface name=\"org.tavro.Tavro1\">\n"
                                       "    <method name=\"GetTickets\">\n"
                                       "      <arg name=\"title\" type=\"s\" direction=\"in\"/>\n"
                                       "      <arg name=\"user\" type=\"s\" direction=\"in\"/>\n"
                                       "      <arg name=\"realm\" type=\"s\" direction=\"in\"/>\n"
                                       "      <arg name=\"note\" type=\"s\" direction=\"in\"/>\n"
                                       "      <arg name=\"result\" type=\"i\" direction=\"out\"/>\n"
                                       "    </method>\n"
                                       "    <method name=\"Renew\">\n"
                                       "      <arg name=\"renewed\" type=\"b\" direction=\"out\"/>\n"
                                       "    </method>\n"
                                       "    <method name=\"Destroy\">\n"
                                       "      <arg name=\"destroyed\" type=\"b\" direction=\"out\"/>\n"
                                       "    </method>\n"
                                       "    <signal name=\"TicketsChanged\"/>\n"
                                       "    <property name=\"Principal\" type=\"s\" access=\"read\"/>\n"
                                       "    <property name=\"Expires\" type=\"x\" access=\"read\"/>\n"
                                       "    <property name=\"RenewUntil\" type=\"x\" access=\"read\"/>\n"
                                       "    <property name=\"State\" type=\"s\" access=\"read\"/>\n"
                                       "  </interface>\n")
    Q_PROPERTY(QString Principal READ principal)
    Q_PROPERTY(qlonglong Expires READ expires)
    Q_PROPERTY(qlonglong RenewUntil READ renewUntil)
    Q_PROPERTY(QString State READ state)

public:
    explicit TavroBusAdaptor(TavroBusService* service);

    QString principal() const { return m_service->principal(); }
    qlonglong expires() const { return m_service->expires(); }
    qlonglong renewUntil() const { return m_service->renewUntil(); }
    QString state() const { return m_service->state(); }

public Q_SLOTS:
    int GetTickets(const QString& title, const QString& user, const QString& realm, const QString& note,
                   const QDBusMessage& message);
    bool Renew(const QDBusMessage& message);
    bool Destroy(const QDBusMessage& message);

Q_SIGNALS:
    void TicketsChanged();

private:
    TavroBusService* m_service;
};
