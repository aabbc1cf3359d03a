// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/AddressWatcher.h"
#include "platform/StopSignal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class CTavroView;
class QWidget;

/**
 * The background acquisition of automatic mode (-autoinit): tickets once at
 * start when there are none, and again whenever the count of the machine's
 * IPv4 addresses changes. Its threads reach the window only through calls
 * that wait for the window thread (the ticket dialog, command 32780), and
 * show no message: a KDC that does not answer ends an attempt quietly.
 *
 * The program's end sets a stop first: it ends the watch's waits at once,
 * and a ticket dialog that was not open yet stays closed.
 */

/// The pause between a change of the address count and the attempt it leads to: the new network settles.
inline constexpr std::chrono::milliseconds kAcquisitionPause{2000};

/**
 * One acquisition attempt, with `mainWindow` as the owner of its dialog. On
 * the tickets the helper library lists now (expired ones count):
 * - none: an import from the logon session when it can supply one (and
 *   nothing else, whatever the import gives); otherwise the get-tickets
 *   dialog when a KDC answers;
 * - Kerberos 5 tickets: the import again when they came from the logon
 *   session (lsaImported) and it can supply one; otherwise, when a KDC
 *   answers, a renewal, and the dialog only when that fails;
 * - Kerberos 4 tickets only: the dialog when a KDC answers.
 * The ticket lock is held only for the listing. Never on the window thread.
 */
void AcquireTickets(QWidget* mainWindow, const tavro::StopSignal& stop);

/**
 * The first attempt of automatic mode, when start-up found no tickets: the
 * get-tickets dialog when a KDC answers, then command 32780 to the view,
 * waited for. Returns 0.
 */
int AutoInitThread(CTavroView* view, QWidget* mainWindow, const tavro::StopSignal& stop);

/**
 * The network watch of automatic mode. Made on the thread that starts it:
 * subscribed to the address changes first, then the first count, so that
 * every change after its construction is seen. run() is the watch's thread:
 * after each change it counts the addresses again, and when the count
 * differs from the one before it pauses, then makes one attempt.
 */
class NetworkWatch
{
public:
    /// What the watch makes of a change of the count; it gets the new count.
    using Attempt = std::function<void(int count)>;

    /// Where run() is: for those who wait for the watch to get somewhere.
    enum class Phase { Waiting, Pausing, Attempting, Ended };

    NetworkWatch(std::shared_ptr<const tavro::StopSignal> stop, Attempt attempt,
                 std::chrono::milliseconds pause = kAcquisitionPause);

    /**
     * Waits for changes until the stop or until the wait fails (which the
     * standard error is told); the stop also ends the pause. Returns 0.
     */
    int run();

    Phase phase() const { return m_phase.load(); }
    /// How many wake-ups for a change run() has dealt with (counted and, if so, attempted).
    int changesHandled() const { return m_changesHandled.load(); }
    /// The count the next change is compared with.
    int previousCount() const { return m_previous.load(); }

private:
    std::shared_ptr<const tavro::StopSignal> m_stop;
    tavro::AddressWatcher m_watcher;
    Attempt m_attempt;
    std::chrono::milliseconds m_pause;
    std::atomic<int> m_previous;
    std::atomic<Phase> m_phase{Phase::Waiting};
    std::atomic<int> m_changesHandled{0};
};

/**
 * Starts AutoInitThread as a worker of the view (WorkerThreads), with the
 * view's window as the main window. False when it was not started.
 */
bool StartAutoInitThread(CTavroView* view, std::shared_ptr<const tavro::StopSignal> stop);

/**
 * Starts the network watch as a worker of the view, with AcquireTickets for
 * the view's window as its attempt. The watch is subscribed when this
 * returns. False when it was not started (no view, or the program ends).
 */
bool StartNetworkWatchThread(CTavroView* view, std::shared_ptr<const tavro::StopSignal> stop);
