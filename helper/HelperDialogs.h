// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "interfaces/TicketTypes.h"

namespace tavro::helper {

/**
 * The get-tickets dialog for a request record. Runs on the window thread
 * (a caller on another thread waits for it there); without a widget
 * application it asks on the terminal. 1 tickets obtained, 0 cancelled,
 * -1 failure.
 */
int runKinitDialog(void* window, KinitDialogInfo* info);

/// The change-password dialog, threaded like runKinitDialog: 1 changed, 0 cancelled, -1 failure.
int runChangePasswordDialog(void* window, KinitDialogInfo* info);

} // namespace tavro::helper
