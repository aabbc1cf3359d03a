// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "krb5config/KrbConfigState.h" // krbPropertiesOpen

#include <atomic>
#include <cstdint>

/**
 * Process-wide state of the main window that the frame, the view, the
 * expiry monitor and the worker threads share. Workers write some of these
 * while the window thread reads them, hence atomics.
 */

/// Remaining-life band of each protocol's tickets (see ComputeTimeBand); 0 at start.
extern std::atomic<int32_t> krb4TimeBand;
extern std::atomic<int32_t> krb5TimeBand;

/// 1 while the main window is minimised into the tray.
extern std::atomic<int> WindowHidden;
/// Set when the tree must be fitted under the heading again (expanded, collapsed, frame resized).
extern std::atomic<int> LayoutPending;
/// The edge being dragged in the last sizing step (1 left, 2 right, 3 top, 6 bottom, others corners);
/// 0 while the placement is being reset.
extern std::atomic<int> SizingEdge;
/// The expiration alarm's beeps, as of the last application of the menu state.
extern std::atomic<int> BeepEnabled;
/// The automatic renewal option ("AutoRenewTickets").
extern std::atomic<int> AutoRenewTickets;
/// 1 while an automatic renewal runs or has failed, so that the monitor does not start another.
extern std::atomic<int> RenewInProgress;

/// Warning stage of each protocol: 0 none yet, 3 ten-minute stage, 2 five-minute stage, 1 expired stage.
extern std::atomic<int> krb4WarnStage;
extern std::atomic<int> krb5WarnStage;
/// 1 once the protocol's warning was shown, until a get, renew or import clears it.
extern std::atomic<int> krb4AlarmShown;
extern std::atomic<int> krb5AlarmShown;
/// Lets one monitor tick run at a time: a modal warning box delivers further timer events meanwhile.
extern std::atomic<int> TickGate;
