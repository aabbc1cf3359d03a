// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/TimeBand.h"

// Sorts remaining seconds into bands, rounding partial steps up: 300 gives 1 + 2 - 1 = 2, 301
// gives 3.
TimeBand ComputeTimeBand(const TicketInfo& record, int32_t secondsLeft)
{
    if (record.state == TICKETS_NONE)
        return 0;
    if (secondsLeft <= 0)
        return 1;
    if (secondsLeft > 1200)
        return 6;
    return secondsLeft / 300 + 2 - (secondsLeft % 300 == 0 ? 1 : 0);
}
