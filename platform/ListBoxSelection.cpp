// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ListBoxSelection.h"

#include <QAbstractItemView>
#include <QMouseEvent>

namespace tavro {

namespace {

// Swallows mouse presses and double clicks that hit no item of a view, so that they move the focus
// but leave the selection alone.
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
        // indexAt() takes viewport coordinates, which the event has because the filter sits on the
        // viewport.
        if (m_view->indexAt(mouse->position().toPoint()).isValid())
            return QObject::eventFilter(watched, event);
        // Nothing under the pointer: the focus comes, the selection stays.
        m_view->setFocus(Qt::MouseFocusReason);
        return true;
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

void keepSelectionOnEmptyClick(QAbstractItemView* view)
{
    // The view owns the filter as its parent and deletes it with itself.
    view->viewport()->installEventFilter(new EmptyClickFilter(view));
}

} // namespace tavro
