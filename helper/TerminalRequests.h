// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "helper/DialogSupport.h"

namespace tavro::helper {

/**
 * The get-tickets dialog for a process without a window system: asks on the
 * terminal, the same questions every time: the user name (Enter keeps the
 * one the request gives, else the login name), then the password without
 * echo, or from standard input when that is no terminal. Lifetimes outside
 * their ranges are moved into them, with a notice. 1 tickets obtained, -1
 * failure (reported on standard error).
 */
int getTicketsOnTerminal(const DialogRequest& request);

/// The change-password dialog on the terminal, asking the user name first as well: 1 changed, -1 failure or
/// refusal (reported on standard error).
int changePasswordOnTerminal(const DialogRequest& request);

} // namespace tavro::helper
