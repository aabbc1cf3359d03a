// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>

class CTavroView;

/**
 * The one-shot worker threads of the main view: the automatic renewal, the
 * fallbacks of renew and import, and the commands that wait for the network.
 * A worker reaches the window only by calls that wait for the window thread
 * (CTavroView::sendCommand, the helper library's dialogs, message boxes), so
 * the program lets the running ones end, still serving those calls, before
 * its window goes away.
 */
class WorkerThreads
{
public:
    using Operation = std::function<void(CTavroView*)>;

    /**
     * Runs `operation(view)` once on a new thread of its own, counted until it
     * has ended. Refused (false) without a view or an operation, and while
     * finishAll() waits, so that a worker's fallback starts no new work at the
     * end. Must not be called with the ticket lock held.
     */
    static bool start(CTavroView* view, Operation operation);

    /// How many workers have not ended yet.
    static int running();

    /**
     * Refuses new workers and returns when every running one has ended. On the
     * window thread it goes on serving the calls the workers make onto it
     * meanwhile (a dialog, a message box, command 32780), which they would
     * otherwise wait for in vain; nothing else of the event loop runs here, no
     * timer and no input.
     */
    static void finishAll();
};
