// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class CTavroView;

/**
 * The main view's commands that change tickets. Each hands the work to the
 * helper library; where tickets changed it starts the monitoring afresh and
 * has the tree rebuilt (command 32780, sent: it is done when the call returns).
 *
 * AcquireViaDialog, ImportFromLogonSession and RenewOrReacquire run on the
 * window thread or as the body of a worker (WorkerThreads). None of them holds
 * the ticket lock while it calls a dialog, shows a box, starts a thread or
 * sends a command: the window thread needs the lock to rebuild the tree.
 *
 * The ticket lock is taken without a time limit. Should TicketLocker raise
 * its error, get, renew and import end with "Ticket Getting operation already
 * in progress" and the others without effect. This program's lock has no
 * failing unlimited wait (it knows no abandoned or invalid state), so in
 * practice the commands wait until the lock is free.
 */

/// Who asked for a renewal. The user's successful renewals start the monitor's renewal band afresh.
enum class Requester { User, Monitor };

/**
 * Command 32807: the get-tickets dialog, prefilled with the user name and
 * realm of the current principal. New tickets clear the warnings and the
 * failed-renewal mark. Clears the logon-session mark in every case.
 */
void AcquireViaDialog(CTavroView* view);

/**
 * Command 32806: copies the tickets of the logon session (the cache that the
 * setting "LogonSessionCache" names) into the default cache. Replacing the
 * tickets of another principal needs the user's OK; a logon session without
 * tickets does nothing, silently. When no valid tickets come of it, the
 * get-tickets dialog follows on a worker.
 */
void ImportFromLogonSession(CTavroView* view);

/**
 * Command 32776 and the monitor's automatic renewal: renews the Kerberos 5
 * tickets; when that fails, imports again on a worker if they are the logon
 * session's, else opens the get-tickets dialog on a worker. A failure keeps
 * the failed-renewal mark (RenewInProgress), so the monitor does not retry.
 * True when the renewal itself gave valid tickets (whatever a fallback brings comes later).
 */
bool RenewOrReacquire(CTavroView* view, Requester requester = Requester::User);

/**
 * Command 32777: destroys the tickets after the user's OK, when there are any; clears both marks in every case.
 * True when no tickets are left of it: they were destroyed, or there were none. False when the user declined,
 * the lock could not be had or destroying failed.
 */
bool DestroyTickets(CTavroView* view);

/// Command 32779: the change-password dialog, prefilled like the get-tickets dialog.
void ChangePassword(CTavroView* view);

/// Command 32778: sets the clock from the time host (the helper library reports the outcome).
void SynchronizeTime(CTavroView* view);

/**
 * The end of the view: destroys the tickets when the view's option "destroy
 * tickets on exit" is on and there are any; a failure is reported.
 */
void DestroyTicketsAtExit(CTavroView* view);
