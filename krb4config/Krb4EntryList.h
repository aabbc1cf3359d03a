// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/ListBoxes.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QWidget;

/*
 * The list boxes of the configuration pages hold lines of the Kerberos files. Each item shows the line as text and
 * keeps the line's own bytes, so that a line the user did not touch is written back exactly as it was read, also
 * when it is not valid in the text encoding.
 */
namespace tavro::krb4pages {

// The list-box helpers every page shares.
using tavro::findEntryIgnoringCase;
using tavro::selectedRow;

/// The bytes an item stands for.
QByteArray entryBytes(const QListWidgetItem* item);
/// Makes an item for the bytes of a line.
QListWidgetItem* makeEntry(const QByteArray& bytes);
/// The text a user typed, as the bytes of a line.
QByteArray bytesOf(const QString& text);
/// The items' bytes in list order.
QList<QByteArray> entriesOf(const QListWidget* list);

/// Selects the row and makes it current.
void selectRow(QListWidget* list, int row);
/// After the row was deleted: selects the item now at that row, or the one before it when there is none.
void selectAfterRemoval(QListWidget* list, int row);

/// The text before the first blank or tab; the whole text when there is neither.
QString firstWordOf(const QString& entry);
/// The words of an entry: runs of characters other than white space.
QStringList wordsOf(const QString& entry);
/// True when the entry holds a blank or a tab: a line that holds neither is a defective entry.
bool hasSeparator(const QString& entry);
/// True when the text holds a blank or other white space, which no field of the Kerberos files may hold.
bool hasWhiteSpace(const QString& text);

/**
 * The OK check of the add and edit dialogs: trims both fields; when one is then empty shows `bothMessage`, when one
 * holds white space "OnOK::Illegal space found!" (caption "Tavro", over `owner`), and returns false: the dialog
 * stays open. True when both are good.
 */
bool checkEntryFields(QString* first, QString* second, const QString& bothMessage, QWidget* owner);

/// The warning about the defective entries found while a file was read: nothing for none, one text for one,
/// another for more. Caption "Warning", the file's path after the text.
void ShowDefectiveEntryWarning(int defectiveCount, const QString& path);

} // namespace tavro::krb4pages
