// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/ViewGlobals.h"

// Defines the main window's shared atomics, constant-initialised so that they hold their start
// values before any dynamic initialiser or thread can read them.
std::atomic<int32_t> krb4TimeBand{0};
std::atomic<int32_t> krb5TimeBand{0};
std::atomic<int> WindowHidden{0};
std::atomic<int> LayoutPending{0};
std::atomic<int> SizingEdge{4};
std::atomic<int> BeepEnabled{1};
std::atomic<int> AutoRenewTickets{1};
std::atomic<int> RenewInProgress{0};
std::atomic<int> krb4WarnStage{0};
std::atomic<int> krb5WarnStage{0};
std::atomic<int> krb4AlarmShown{0};
std::atomic<int> krb5AlarmShown{0};
std::atomic<int> TickGate{1};
