// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/TavroBusService.h"

#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "platform/SingleInstance.h"
#include "platform/TicketRequestClient.h"
#include "view/CTavroView.h"
#include "view/TicketCommands.h"
#include "view/TicketRequests.h"
#include "view/WorkerThreads.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

/// The last quarter hour of the tickets, in which the monitor warns that they expire.
constexpr int64_t kExpiringSeconds = 900;

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

void collectTexts(const QTreeWidgetItem* item, QStringList& texts)
{
    texts << item->text(0);
    for (int i = 0; i < item->childCount(); ++i)
        collectTexts(item->child(i), texts);
}

/**
 * The answer a GetTickets call still owes its caller: the delayed reply. A caller that has left the bus is no
 * longer waiting, so its request opens no dialog; a request dropped unanswered (the program ends) gets an error.
 */
class BusTicketAnswer final : public tavro::TicketAnswer
{
public:
    BusTicketAnswer(const QDBusConnection& connection, const QDBusMessage& call)
        : m_connection(connection), m_call(call),
          m_watcher(call.service(), connection, QDBusServiceWatcher::WatchForUnregistration)
    {
        QObject::connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, &m_watcher,
                         [this] { m_callerGone = true; });
    }
    ~BusTicketAnswer() override
    {
        if (!m_answered && !m_callerGone)
            m_connection.send(m_call.createErrorReply(QDBusError::Failed,
                                                      QStringLiteral("Tavro ended before the dialog was opened.")));
    }
    BusTicketAnswer(const BusTicketAnswer&) = delete;
    BusTicketAnswer& operator=(const BusTicketAnswer&) = delete;

    bool isWaiting() const override { return !m_answered && !m_callerGone && m_connection.isConnected(); }
    bool answer(qint32 result) override
    {
        if (!isWaiting())
            return false;
        m_answered = true;
        return m_connection.send(m_call.createReply(result));
    }

private:
    QDBusConnection m_connection;
    QDBusMessage m_call;
    QDBusServiceWatcher m_watcher;
    bool m_callerGone = false;
    bool m_answered = false;
};

} // namespace

TavroBusService* TavroBusService::start(CTavroView* view, TicketRequestQueue* requests,
                                        const QDBusConnection& connection)
{
    if (!view || !connection.isConnected()) {
        qDebug("Tavro: no session bus; the D-Bus interface is not offered");
        return nullptr;
    }
    auto* service = new TavroBusService(view, requests, connection);
    QDBusConnection bus = connection;
    if (!bus.registerObject(QLatin1String(kObjectPath), service, QDBusConnection::ExportAdaptors)) {
        qDebug("Tavro: %s is in use on the session bus; the D-Bus interface is not offered", kObjectPath);
        delete service;
        return nullptr;
    }
    if (!bus.registerService(QLatin1String(kServiceName))) {
        qDebug("Tavro: %s is already taken on the session bus; the D-Bus interface is not offered", kServiceName);
        bus.unregisterObject(QLatin1String(kObjectPath));
        delete service;
        return nullptr;
    }
    return service;
}

TavroBusService::TavroBusService(CTavroView* view, TicketRequestQueue* requests, const QDBusConnection& connection)
    : QObject(view), m_view(view), m_requests(requests), m_connection(connection)
{
    new TavroBusAdaptor(this);
    m_stateTimer.setSingleShot(true);
    connect(&m_stateTimer, &QTimer::timeout, this, [this] { refresh(); });
    // Every new listing passes here: the rebuilds of the commands, the requests and the monitor's minute.
    connect(view, &CTavroView::ticketsListed, this, [this] { refresh(); });
    refresh(false);
}

TavroBusService::~TavroBusService()
{
    m_connection.unregisterService(QLatin1String(kServiceName));
    m_connection.unregisterObject(QLatin1String(kObjectPath));
}

bool TavroBusService::read(Published& published) const
{
    if (!m_view)
        return false;
    // The window thread waits only briefly for the lock.
    if (!ticketSnapshot.lock.tryAcquire(TicketLock::kPeriodicWait))
        return false;
    const TicketInfo* record = nullptr;
    if (ticketSnapshot.krb5.state != TICKETS_NONE)
        record = &ticketSnapshot.krb5;
    else if (ticketSnapshot.krb4.state != TICKETS_NONE)
        record = &ticketSnapshot.krb4;
    const TicketInfo copy = record ? *record : TicketInfo{};
    ticketSnapshot.lock.release();

    published = Published();
    if (record) {
        // The records count from the issue time in unsigned 32-bit seconds, as the tickets do.
        published.principal = PrincipalOf(copy);
        published.expires = qint64(copy.issue_time) + qint64(copy.lifetime);
        published.renewUntil = copy.renew_till ? qint64(copy.issue_time) + qint64(copy.renew_till) : 0;
        const int64_t left = published.expires - m_view->now();
        if (copy.state == TICKETS_EXPIRED || left <= 0)
            published.state = QStringLiteral("expired");
        else if (left <= kExpiringSeconds)
            published.state = QStringLiteral("expiring");
        else
            published.state = QStringLiteral("valid");
    }
    if (const QTreeWidget* tree = m_view->tree()) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            collectTexts(tree->topLevelItem(i), published.listing);
    }
    return true;
}

void TavroBusService::refresh(bool announce)
{
    Published now;
    if (!read(now)) {
        // A holder of the lock lets it go soon; the next listing may come only after a minute.
        m_stateTimer.start(std::chrono::seconds(1));
        return;
    }
    Published before = m_published;
    // The first tree is what the program found at its start, not a change.
    if (!m_listed && !now.listing.isEmpty()) {
        m_listed = true;
        before.listing = now.listing;
    }
    m_published = now;
    scheduleStateChange();
    if (!announce || now == before)
        return;

    QVariantMap changed;
    if (now.principal != before.principal)
        changed.insert(QStringLiteral("Principal"), now.principal);
    if (now.expires != before.expires)
        changed.insert(QStringLiteral("Expires"), QVariant::fromValue<qlonglong>(now.expires));
    if (now.renewUntil != before.renewUntil)
        changed.insert(QStringLiteral("RenewUntil"), QVariant::fromValue<qlonglong>(now.renewUntil));
    if (now.state != before.state)
        changed.insert(QStringLiteral("State"), now.state);
    if (!changed.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath), kPropertiesInterface,
                                                         QStringLiteral("PropertiesChanged"));
        signal << QLatin1String(kInterface) << changed << QStringList();
        m_connection.send(signal);
    }
    Q_EMIT ticketsChanged();
}

void TavroBusService::scheduleStateChange()
{
    int64_t next = 0;
    if (m_published.state == QLatin1String("valid"))
        next = m_published.expires - kExpiringSeconds;
    else if (m_published.state == QLatin1String("expiring"))
        next = m_published.expires;
    if (!next || !m_view) {
        m_stateTimer.stop();
        return;
    }
    // A second past the boundary, so that the state read then is the new one; at most a day ahead, in case the
    // clock is set meanwhile.
    const int64_t wait = std::clamp<int64_t>(next - m_view->now() + 1, 1, 24 * 3600);
    m_stateTimer.start(std::chrono::seconds(wait));
}

int TavroBusService::getTickets(const QString& title, const QString& user, const QString& realm, const QString& note,
                                const QDBusMessage& message)
{
    message.setDelayedReply(true);
    // The same texts as tavro-request sends, through the same encoding and parser as the socket's requests.
    const tavro::TicketRequest given{title.toLocal8Bit(), user.toLocal8Bit(), realm.toLocal8Bit(), note.toLocal8Bit()};
    const QString problem = tavro::ticketRequestProblem(given);
    const std::optional<QByteArray> encoded = encodeTicketRequest(given);
    const std::optional<tavro::TicketRequest> request =
        problem.isEmpty() && encoded ? tavro::parseTicketRequest(*encoded) : std::nullopt;
    if (!request || !m_requests) {
        m_connection.send(message.createErrorReply(
            QDBusError::InvalidArgs, problem.isEmpty() ? QStringLiteral("The request was refused.") : problem));
        return 0;
    }
    m_requests->enqueue(*request, tavro::TicketReply(std::make_shared<BusTicketAnswer>(m_connection, message)));
    return 0;
}

bool TavroBusService::renew(const QDBusMessage& message)
{
    // As the command: without Kerberos Five there is nothing to renew.
    if (!hKrb5Lib || !m_view)
        return false;
    message.setDelayedReply(true);
    // The renewal waits for the KDC: on a worker, which answers itself (a connection may be used from any thread).
    const QDBusConnection connection = m_connection;
    const bool started = WorkerThreads::start(m_view, [connection, message](CTavroView* view) {
        const bool renewed = RenewOrReacquire(view, Requester::User);
        connection.send(message.createReply(renewed));
    });
    if (!started)
        m_connection.send(message.createReply(false));
    return false;
}

bool TavroBusService::destroy(const QDBusMessage& message)
{
    if (!m_view)
        return false;
    message.setDelayedReply(true);
    // The question to the user runs from the event loop, not inside the bus's delivery of the call.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            const bool gone = m_view && DestroyTickets(m_view);
            m_connection.send(message.createReply(gone));
        },
        Qt::QueuedConnection);
    return false;
}

TavroBusAdaptor::TavroBusAdaptor(TavroBusService* service) : QDBusAbstractAdaptor(service), m_service(service)
{
    connect(service, &TavroBusService::ticketsChanged, this, &TavroBusAdaptor::TicketsChanged);
}

int TavroBusAdaptor::GetTickets(const QString& title, const QString& user, const QString& realm, const QString& note,
                                const QDBusMessage& message)
{
    return m_service->getTickets(title, user, realm, note, message);
}

bool TavroBusAdaptor::Renew(const QDBusMessage& message)
{
    return m_service->renew(message);
}

bool TavroBusAdaptor::Destroy(const QDBusMessage& message)
{
    return m_service->destroy(message);
}
