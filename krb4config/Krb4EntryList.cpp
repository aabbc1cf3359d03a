// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb4config/Krb4EntryList.h"

#include "platform/MessageBox.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QRegularExpression>

namespace tavro::krb4pages {

namespace {

// Changing an item's text leaves this role as it was, and entriesOf() reads only the role. Code
// that alters an entry must therefore replace the item or set both, or the old bytes are written
// back.
constexpr int kBytesRole = Qt::UserRole;

} // namespace

QByteArray entryBytes(const QListWidgetItem* item)
{
    // An item added without makeEntry() has nothing under this role and gives empty bytes, which a
    // write turns into a blank line.
    return item->data(kBytesRole).toByteArray();
}

QListWidgetItem* makeEntry(const QByteArray& bytes)
{
    auto* item = new QListWidgetItem(QString::fromLocal8Bit(bytes));
    item->setData(kBytesRole, bytes);
    return item;
}

QByteArray bytesOf(const QString& text)
{
    return text.toLocal8Bit();
}

QList<QByteArray> entriesOf(const QListWidget* list)
{
    QList<QByteArray> entries;
    for (int row = 0; row < list->count(); ++row)
        entries.append(entryBytes(list->item(row)));
    return entries;
}

void selectRow(QListWidget* list, int row)
{
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void selectAfterRemoval(QListWidget* list, int row)
{
    if (list->count() == 0)
        return;
    // The row is the one the deleted item had. With three items, deleting row 2 leaves a count of
    // 2, so row 1 is selected; deleting row 0 selects the new row 0. The return above keeps row -
    // 1 from becoming -1.
    selectRow(list, row < list->count() ? row : row - 1);
}

QString firstWordOf(const QString& entry)
{
    // The entry is not trimmed first, so " A b" gives an empty word here, while wordsOf() gives
    // "A" and "b".
    for (int i = 0; i < entry.size(); ++i) {
        if (entry.at(i) == QLatin1Char(' ') || entry.at(i) == QLatin1Char('\t'))
            return entry.left(i);
    }
    return entry;
}

QStringList wordsOf(const QString& entry)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return entry.split(space, Qt::SkipEmptyParts);
}

bool hasSeparator(const QString& entry)
{
    return entry.contains(QLatin1Char(' ')) || entry.contains(QLatin1Char('\t'));
}

bool hasWhiteSpace(const QString& text)
{
    for (const QChar c : text) {
        // QChar::isSpace() also covers Unicode spaces such as the no-break space, so this test is
        // wider than hasSeparator().
        if (c.isSpace())
            return true;
    }
    return false;
}

// The caller's strings are changed even when the result is false. Trimming comes before both
// tests: "  " counts as empty, " R " passes as "R", and "A B" is refused.
bool checkEntryFields(QString* first, QString* second, const QString& bothMessage, QWidget* owner)
{
    *first = first->trimmed();
    *second = second->trimmed();
    const QString caption = QCoreApplication::translate("Krb4Pages", "Tavro");
    if (first->isEmpty() || second->isEmpty()) {
        showMessage(bothMessage, caption, MessageIcon::Warning, MessageButtons::Ok, owner);
        return false;
    }
    if (hasWhiteSpace(*first) || hasWhiteSpace(*second)) {
        showMessage(QCoreApplication::translate("Krb4Pages", "OnOK::Illegal space found!"), caption,
                    MessageIcon::Warning, MessageButtons::Ok, owner);
        return false;
    }
    return true;
}

void ShowDefectiveEntryWarning(int defectiveCount, const QString& path)
{
    if (defectiveCount <= 0)
        return;
    const QString message =
        defectiveCount == 1 ? QCoreApplication::translate("Krb4Pages", "Found a defective entry in file")
                            : QCoreApplication::translate("Krb4Pages", "Found more then one defective entry in file");
    ShowErrorBox(message, path, QCoreApplication::translate("Krb4Pages", "Warning"));
}

} // namespace tavro::krb4pages
