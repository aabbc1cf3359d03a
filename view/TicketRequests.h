// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/SingleInstance.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <utility>

class CTavroView;

/**
 * Another program's request for tickets: the helper library's get-tickets dialog, owned by `view`, with the
 * request's title, user name, realm and note (each cut to its field of the dialog record; an empty title stays
 * empty), then command 32780 to the view. Gives the dialog's result (-1 failure, 0 cancelled, other values:
 * tickets obtained). Unlike the Get command it resets no monitoring state. Must not be called with the ticket
 * lock held. Writes "Obtain TGT with LParam" to the debug output.
 */
int RequestTicketsMessage(CTavroView* view, const tavro::TicketRequest& request);

/**
 * Other programs' ticket requests, one dialog at a time. A request that arrives while a request's dialog is
 * open waits for its turn (first come, first served); one whose client has gone by then is dropped unshown.
 * Each request is answered with its dialog's result. Lives on the window thread, as the view's child.
 */
class TicketRequestQueue : public QObject
{
    Q_OBJECT

public:
    explicit TicketRequestQueue(CTavroView* view);
    ~TicketRequestQueue() override;

    /// Takes a request and returns at once; its dialog opens from the event loop, after the ones before it.
    void enqueue(const tavro::TicketRequest& request, tavro::TicketReply reply);

    /// The requests that wait for their turn and whose clients still wait (the open dialog's is not counted).
    int waiting() const;
    /// Whether a request's dialog is open.
    bool dialogOpen() const { return m_dialogOpen; }

private:
    void runWaiting();

    QPointer<CTavroView> m_view;
    std::deque<std::pair<tavro::TicketRequest, tavro::TicketReply>> m_waiting;
    bool m_dialogOpen = false;
    bool m_scheduled = false;
};
