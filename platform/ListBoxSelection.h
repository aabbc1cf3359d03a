// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class QAbstractItemView;

namespace tavro {

/// Makes a single-selection list keep its selected entry when the user clicks on the empty space below the
/// entries, as a list box does; the pages show what belongs to the selected entry, and would otherwise go blank.
void keepSelectionOnEmptyClick(QAbstractItemView* view);

} // namespace tavro
