// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

class QAbstractItemView;
class QListWidget;
class QString;

// What the configuration pages' lists do as list boxes.
namespace tavro {

/// Makes a single-selection list keep its selected entry when the user clicks on the empty space below the
/// entries, as a list box does; the pages show what belongs to the selected entry, and would otherwise go blank.
void keepSelectionOnEmptyClick(QAbstractItemView* view);

/// The row of the selected entry, -1 when none is.
int selectedRow(const QListWidget* list);

/// The row of the first entry equal to `text` with letter case ignored, -1 when there is none.
int findEntryIgnoringCase(const QListWidget* list, const QString& text);

/// Where a sorted list box puts `text`: after the entries before it with letter case ignored, and among entries
/// that differ only in case, by case, so that the order is the same every time.
int sortedRow(const QListWidget* list, const QString& text);

} // namespace tavro
