// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/SingleInstance.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tavro {

/**
 * Why `request` cannot be sent: the first text that holds a NUL byte or does not fit its field of
 * KinitDialogInfo, named with the number of bytes it may have. Empty when it can be sent.
 */
QString ticketRequestProblem(const TicketRequest& request);

/**
 * Asks the running Tavro of this user to open its get-tickets dialog with the texts of `request`, and waits for
 * the dialog's result: -1 when the dialog failed, 0 when the user cancelled it, any other value when tickets
 * were obtained. Blocks for as long as the user takes, without a time limit; needs no event loop.
 *
 * Gives nothing, with the reason in `error`, when the request cannot be sent (ticketRequestProblem: nothing is
 * sent then), when no Tavro runs, when the socket's directory is not safe to use, when the running Tavro does
 * not accept the connection within `connectWait`, or when it ends the connection without an answer (it refused
 * the request, or ended meanwhile).
 */
std::optional<qint32> requestTickets(const TicketRequest& request, QString* error = nullptr,
                                     std::chrono::milliseconds connectWait = std::chrono::seconds(10));

} // namespace tavro
