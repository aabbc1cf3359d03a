// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "interfaces/TicketTypes.h"

#include <cstdint>

/**
 * How much life a protocol's tickets have left, in five-minute steps:
 * 0 no tickets, 1 expired, 2 for 1 to 300 seconds, 3 for 301 to 600, 4 for
 * 601 to 900, 5 for 901 to 1200, 6 for more than 1200 seconds.
 */
using TimeBand = int32_t;

/// The band of `record`, whose remaining life UpdateTicketTime has just counted into `secondsLeft`.
TimeBand ComputeTimeBand(const TicketInfo& record, int32_t secondsLeft);
