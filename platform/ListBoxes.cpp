// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ListBoxes.h"

#include <QAbstractItemView>
#include <QListWidget>
#include <QMouseEvent>

namespace tavro {

namespace {

// Gives item views the manners of list boxes: an event filter swallows presses and double clicks
// that hit no entry, and small helpers turn a selection or a text into a row of a QListWidget. The
// filter sits on the viewport, because mouse events arrive there and indexAt() expects its
// coordinates.
class EmptyClickFilter : public QObject
{
public:
    EmptyClickFilter(QAbstractItemView* view) : QObject(view), m_view(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
            return QObject::eventFilter(watched, event);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_view->indexAt(mouse->position().toPoint()).isValid())
            return QObject::eventFilter(watched, event);
        // Nothing under the pointer: the focus comes, the selection stays.
        m_view->setFocus(Qt::MouseFocusReason);
        // Consumes the event, so the view does not get to clear its selection.
        return true;
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

void keepSelectionOnEmptyClick(QAbstractItemView* view)
{
    // The view is the filter's parent and deletes it.
    view->viewport()->installEventFilter(new EmptyClickFilter(view));
}

int selectedRow(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.constFirst());
}

int findEntryIgnoringCase(const QListWidget* list, const QString& text)
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().compare(text, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

int sortedRow(const QListWidget* list, const QString& text)
{
    int row = 0;
    for (; row < list->count(); ++row) {
        const QString other = list->item(row)->text();
        const int order = text.compare(other, Qt::CaseInsensitive);
        // Case decides ties: "B" goes before "b". A text identical to an entry goes after it.
        if (order < 0 || (order == 0 && text < other))
            break;
    }
    return row;
}

} // namespace tavro
