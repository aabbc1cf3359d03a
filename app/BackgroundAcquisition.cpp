// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/BackgroundAcquisition.h"

#include "app/KdcProbe.h"
#include "app/LibraryBinding.h"
#include "app/TicketDialogRecord.h"
#include "app/TicketSnapshot.h"
#include "platform/WindowThread.h"
#include "view/CTavroView.h"
#include "view/CommandIds.h"
#include "view/WorkerThreads.h"

#include <cstdio>

namespace {

/**
 * The get-tickets dialog of the background attempts: no user and no realm, so that the dialog offers the login
 * name and the default realm. Its result is not looked at. False when the stop kept it closed.
 */
bool showGetTicketsDialog(QWidget* mainWindow, const tavro::StopSignal& stop)
{
    if (!tavro::widgetApplication())
        return false;
    KinitDialogInfo record{};
    CompleteDialogRecord(record, KINIT_DIALOG_GET_TICKETS, "Initialize Ticket");
    record.username = nullptr;
    record.realm = nullptr;
    CheckTicketLockFree("open a ticket dialog");
    // Decided on the window thread, where the program's end sets the stop before it waits for the workers: a
    // dialog still on its way there then stays closed instead of coming up over a program that is leaving.
    return tavro::onWindowThread([&] {
        if (stop.stopped())
            return false;
        pTavro_kinit_dlg_ex(mainWindow, &record);
        return true;
    });
}

void importFromLogonSession()
{
    if (pTavro_import())
        lsaImported = 1;
}

} // namespace

void AcquireTickets(QWidget* mainWindow, const tavro::StopSignal& stop)
{
    if (stop.stopped())
        return;
    bool krb4Tickets = false;
    bool krb5Tickets = false;
    {
        TicketLocker locker(ticketSnapshot.lock);
        RefreshTicketSnapshot();
        krb4Tickets = ticketSnapshot.krb4.state != TICKETS_NONE;
        krb5Tickets = ticketSnapshot.krb5.state != TICKETS_NONE;
    }

    if (!krb4Tickets && !krb5Tickets) {
        if (pTavro_importable()) {
            importFromLogonSession();
            return;
        }
        if (KdcProbe())
            showGetTicketsDialog(mainWindow, stop);
        return;
    }
    if (krb5Tickets) {
        if (lsaImported.load() == 1 && pTavro_importable()) {
            importFromLogonSession();
            return;
        }
        if (KdcProbe() && pTavro_renew() == 0)
            showGetTicketsDialog(mainWindow, stop);
        return;
    }
    // Kerberos 4 tickets cannot be renewed.
    if (KdcProbe())
        showGetTicketsDialog(mainWindow, stop);
}

int AutoInitThread(CTavroView* view, QWidget* mainWindow, const tavro::StopSignal& stop)
{
    if (!KdcProbe())
        return 0;
    if (showGetTicketsDialog(mainWindow, stop) && view)
        view->sendCommand(ID_UPDATE_DISPLAY);
    return 0;
}

NetworkWatch::NetworkWatch(std::shared_ptr<const tavro::StopSignal> stop, Attempt attempt,
                           std::chrono::milliseconds pause)
    : m_stop(std::move(stop)), m_watcher(m_stop), m_attempt(std::move(attempt)), m_pause(pause),
      m_previous(tavro::CountIpAddresses())
{
}

int NetworkWatch::run()
{
    for (;;) {
        m_phase = Phase::Waiting;
        const tavro::AddressWatcher::Wait wait = m_watcher.waitForChange();
        if (wait == tavro::AddressWatcher::Wait::Failed)
            std::fprintf(stderr, "Tavro: the watch over the network ends: %s\n", qPrintable(m_watcher.errorText()));
        if (wait != tavro::AddressWatcher::Wait::Changed)
            break;
        // Removing an address can take several messages (its secondaries go with it): count after each wake-up.
        const int current = tavro::CountIpAddresses();
        if (current != m_previous.load()) {
            m_phase = Phase::Pausing;
            if (m_stop->waitFor(m_pause))
                break;
            m_phase = Phase::Attempting;
            if (m_attempt)
                m_attempt(current);
        }
        m_previous = current;
        ++m_changesHandled;
    }
    m_phase = Phase::Ended;
    return 0;
}

bool StartAutoInitThread(CTavroView* view, std::shared_ptr<const tavro::StopSignal> stop)
{
    if (!view || !stop)
        return false;
    QWidget* mainWindow = view->window();
    return WorkerThreads::start(view,
                                [mainWindow, stop](CTavroView* target) { AutoInitThread(target, mainWindow, *stop); });
}

bool StartNetworkWatchThread(CTavroView* view, std::shared_ptr<const tavro::StopSignal> stop)
{
    // Without a main window there is nobody to own the dialog: the watch does not start.
    if (!view || !stop)
        return false;
    QWidget* mainWindow = view->window();
    auto watch = std::make_shared<NetworkWatch>(stop, [mainWindow, stop](int) { AcquireTickets(mainWindow, *stop); });
    return WorkerThreads::start(view, [watch](CTavroView*) { watch->run(); });
}
