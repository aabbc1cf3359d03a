// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/TicketRequests.h"

#include "app/LibraryBinding.h"
#include "app/TicketSnapshot.h"
#include "platform/CString.h"
#include "view/CTavroView.h"
#include "view/CommandIds.h"

#include <QDebug>

#include <string_view>

namespace {

void copyCut(char* buffer, size_t size, const QByteArray& text)
{
    tavro::copyCut(buffer, size, std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

} // namespace

int RequestTicketsMessage(CTavroView* view, const tavro::TicketRequest& request)
{
    qDebug("Obtain TGT with LParam");

    KinitDialogInfo info{};
    copyCut(info.title_text, sizeof info.title_text, request.title);
    copyCut(info.username_text, sizeof info.username_text, request.username);
    copyCut(info.realm_text, sizeof info.realm_text, request.realm);
    copyCut(info.note_text, sizeof info.note_text, request.note);
    info.size = KINIT_DIALOG_INFO_SIZE;
    info.dialog_kind = KINIT_DIALOG_GET_TICKETS;
    info.title = info.title_text;
    info.username = info.username_text;
    info.realm = info.realm_text;
    info.apply_defaults = 1;

    if (!pTavro_kinit_dlg_ex)
        return -1;
    // The dialog's event loop may destroy the view, or let the user end the program.
    const QPointer<CTavroView> owner(view);
    CheckTicketLockFree("open a ticket dialog");
    const int result = pTavro_kinit_dlg_ex(static_cast<QWidget*>(view), &info);
    if (owner)
        owner->sendCommand(ID_UPDATE_DISPLAY);
    return result;
}

TicketRequestQueue::TicketRequestQueue(CTavroView* view) : QObject(view), m_view(view) {}

// The replies still waiting end their connections as they go: their clients learn that no answer comes.
TicketRequestQueue::~TicketRequestQueue() = default;

void TicketRequestQueue::enqueue(const tavro::TicketRequest& request, tavro::TicketReply reply)
{
    m_waiting.emplace_back(request, std::move(reply));
    // While a dialog is open its loop takes the next request when it closes. Otherwise the dialog opens from
    // the event loop, never inside whoever hands the request over (the socket's read handler).
    if (m_dialogOpen || m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &TicketRequestQueue::runWaiting, Qt::QueuedConnection);
}

int TicketRequestQueue::waiting() const
{
    int count = 0;
    for (const auto& entry : m_waiting) {
        if (entry.second.isWaiting())
            ++count;
    }
    return count;
}

void TicketRequestQueue::runWaiting()
{
    m_scheduled = false;
    const QPointer<TicketRequestQueue> self(this);
    while (self && !m_waiting.empty()) {
        auto [request, reply] = std::move(m_waiting.front());
        m_waiting.pop_front();
        // A client that has given up gets no dialog.
        if (!reply.isWaiting() || !m_view)
            continue;
        m_dialogOpen = true;
        const int result = RequestTicketsMessage(m_view, request);
        if (!self)
            return;
        m_dialogOpen = false;
        reply.answer(result);
    }
}
