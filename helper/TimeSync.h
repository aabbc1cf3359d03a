// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

namespace tavro::helper {

/// The time host: $TIMEHOST, else the string value of the program's settings, else "time".
QString timeServerName(const QString& valueName);

/// Whether the calling thread may set the clock (CAP_SYS_TIME in its effective set).
bool maySetClock();

/**
 * Asks the time host for the time. With the right to set the clock it sets
 * it; otherwise it tells how far the clock is off. Messages only when
 * interactive. 0 when the host answered (and the clock, if it was set, was
 * set), -1 otherwise.
 */
int synchronizeClock(bool interactive);

/// The text that tells how far the clock is off the host's time (offset: seconds to add to the clock).
QString clockOffsetText(double offset, const QString& host);

} // namespace tavro::helper
