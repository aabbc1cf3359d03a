// SPDX-License-Identifier: GPL-2.0-or-later
#include "krb5config/CTavroDragListBox.h"

#include "krb5config/SheetProfile.h"
#include "platform/CTavroPropertyPage.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

using namespace tavro::sheet;

namespace {

/// The mark of an entry reaches this far above and below its top edge.
constexpr int kMarkReach = 2;
/// While the pointer is held above or below the list, it scrolls by one entry this often.
constexpr int kScrollIntervalMs = 100;

} // namespace

// Dragging is plain mouse handling in this class, so the view's own drag support is switched off.
// The timer is only prepared here; dragging() starts it and endDrag() stops it.
CTavroDragListBox::CTavroDragListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The entries are moved by the list's own drag below, not by the window system's drag and drop.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    m_scrollTimer.setInterval(kScrollIntervalMs);
    // A pointer held still outside the list sends no move events, so the timer repeats the scroll
    // step for it.
    connect(&m_scrollTimer, &QTimer::timeout, this, &CTavroDragListBox::scrollTowardsPointer);
}

CTavroDragListBox::~CTavroDragListBox() = default;

// Both are held as QPointer and turn null when the widget is destroyed; dropped() tests them
// before it uses them.
void CTavroDragListBox::setOwner(CTavroPropertyPage* page, QListWidget* realmList)
{
    m_page = page;
    m_realmList = realmList;
}

// For an entry whose top is at y = 40 the band covers y = 38 to 41; for one at y = 0 the clipping
// leaves only y = 0 and 1. An index outside the list, such as the -1 of no mark, gives an empty
// rectangle, on which drawInsert() and paintEvent() rely.
QRect CTavroDragListBox::markRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const QRect entry = visualItemRect(item(index));
    return QRect(entry.left(), entry.top() - kMarkReach, entry.width(), 2 * kMarkReach).intersected(viewport()->rect());
}

void CTavroDragListBox::drawInsert(int index)
{
    if (index == m_lastMark)
        return;
    // The old band has to be asked for before m_lastMark changes. update() only schedules the
    // painting, which then reads the new value.
    viewport()->update(markRect(m_lastMark));
    m_lastMark = index;
    viewport()->update(markRect(m_lastMark));
}

void CTavroDragListBox::paintEvent(QPaintEvent* event)
{
    // The entries must be painted first, since the mark is XORed onto the pixels already there.
    QListWidget::paintEvent(event);
    const QRect mark = markRect(m_lastMark);
    if (mark.isEmpty())
        return;
    // Inverted through a halftone pattern, so the mark shows on a selected entry as well as on a plain one.
    QPainter painter(viewport());
    painter.setClipRect(viewport()->rect());
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(mark, QBrush(Qt::white, Qt::Dense4Pattern));
}

// A point outside the viewport gives -1 even when it has just scrolled the list, so an entry
// brought into view is not taken as a target by the same call.
int CTavroDragListBox::itemFromPoint(const QPoint& point, bool scroll)
{
    const QRect area = viewport()->rect();
    if (area.contains(point)) {
        const QModelIndex index = indexAt(point);
        return index.isValid() ? index.row() : -1;
    }
    if (scroll && point.x() >= area.left() && point.x() <= area.right()) {
        if (point.y() < area.top()) {
            // Probed one pixel inside the edge to find the first visible entry; the entry before
            // it, if there is one, is brought to the top.
            const QModelIndex top = indexAt(QPoint(area.left() + 1, area.top() + 1));
            if (top.isValid() && top.row() > 0)
                scrollToItem(item(top.row() - 1), QAbstractItemView::PositionAtTop);
        } else if (point.y() > area.bottom()) {
            const QModelIndex bottom = indexAt(QPoint(area.left() + 1, area.bottom() - 1));
            if (bottom.isValid() && bottom.row() + 1 < count())
                scrollToItem(item(bottom.row() + 1), QAbstractItemView::PositionAtBottom);
        }
    }
    return -1;
}

void CTavroDragListBox::mousePressEvent(QMouseEvent* event)
{
    QListWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex pressed = indexAt(event->position().toPoint());
    // A press on empty space leaves -1, which keeps mouseMoveEvent() from starting a drag.
    m_pressedRow = pressed.isValid() ? pressed.row() : -1;
    m_pressPoint = event->position().toPoint();
}

void CTavroDragListBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (isDragging()) {
        dragging(point);
        return;
    }
    if ((event->buttons() & Qt::LeftButton) && m_pressedRow >= 0) {
        // Held on an entry: it is a drag once the pointer has moved far enough, and never a change of the
        // selection by sweeping over the other entries.
        if ((point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
            beginDrag(point);
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void CTavroDragListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (isDragging() && event->button() == Qt::LeftButton) {
        // Saved first, because endDrag() resets it. The drag is over before dropped() runs, so a
        // message box that takes the focus there does not lead to cancelDrag().
        const int source = m_dragSource;
        endDrag();
        drawInsert(-1);
        dropped(source, itemFromPoint(event->position().toPoint(), true));
        return;
    }
    m_pressedRow = -1;
    QListWidget::mouseReleaseEvent(event);
}

void CTavroDragListBox::keyPressEvent(QKeyEvent* event)
{
    if (isDragging() && event->key() == Qt::Key_Escape) {
        cancelDrag();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void CTavroDragListBox::focusOutEvent(QFocusEvent* event)
{
    if (isDragging())
        cancelDrag();
    QListWidget::focusOutEvent(event);
}

void CTavroDragListBox::beginDrag(const QPoint& point)
{
    // The entry that was pressed is dragged, not the one the pointer has reached by now.
    m_dragSource = m_pressedRow;
    m_lastMark = -1;
    drawInsert(itemFromPoint(point, true));
    viewport()->setCursor(Qt::DragMoveCursor);
}

void CTavroDragListBox::dragging(const QPoint& point)
{
    m_lastPoint = point;
    const int index = itemFromPoint(point, false);
    drawInsert(index);
    // This second call is made only for its scrolling, hence the unused result.
    itemFromPoint(point, true);
    viewport()->setCursor(index < 0 ? Qt::ForbiddenCursor : Qt::DragMoveCursor);
    // A running timer is left alone: starting it again on every move would keep pushing its next
    // timeout back.
    const bool beyond = point.y() < viewport()->rect().top() || point.y() > viewport()->rect().bottom();
    if (beyond && !m_scrollTimer.isActive())
        m_scrollTimer.start();
    else if (!beyond)
        m_scrollTimer.stop();
}

void CTavroDragListBox::scrollTowardsPointer()
{
    if (isDragging())
        itemFromPoint(m_lastPoint, true);
}

void CTavroDragListBox::cancelDrag()
{
    drawInsert(-1);
    endDrag();
}

// Leaves the insertion mark in place; the callers take it away with drawInsert(-1).
void CTavroDragListBox::endDrag()
{
    m_dragSource = -1;
    m_pressedRow = -1;
    m_scrollTimer.stop();
    viewport()->unsetCursor();
}

bool CTavroDragListBox::dropped(int source, int target)
{
    drawInsert(-1);
    if (source < 0 || target < 0 || source >= count() || target >= count() || target == source || target == source + 1)
        return false;

    {
        // Announced once, by entryMoved() below, and not as the selection changes of taking and putting back.
        const QSignalBlocker blocker(this);
        // takeItem() hands the entry's ownership over and insertItem() gives it back. In A B C D
        // with source 0 and target 3, taking A shifts D from 3 to 2, so the target is lowered to 2
        // and the result is B C A D. With source 3 and target 1 nothing before the target shifts,
        // and the result is A D B C.
        QListWidgetItem* moving = takeItem(source);
        if (source < target)
            --target;
        insertItem(target, moving);
        setCurrentItem(moving);
    }

    QString realm;
    if (m_realmList && !m_realmList->selectedItems().isEmpty())
        realm = m_realmList->selectedItems().constFirst()->text();
    // Without a selected realm nothing is written and the page is not marked, but the entry has
    // still moved and entryMoved() is still sent.
    const bool written = !realm.isEmpty() && writeOrder(realm);
    if (written && m_page)
        m_page->setModified();
    Q_EMIT entryMoved(target);
    return true;
}

bool CTavroDragListBox::writeOrder(const QString& realm)
{
    const QByteArray name = toProfile(realm);
    // Returns false in every case, so that it can end the "succeeded || report" chains below.
    auto report = [this](int spaces) {
        tavro::showMessage(onErrorMessage("Dropped", spaces), tr("Tavro"), tavro::MessageIcon::Error,
                           tavro::MessageButtons::Ok, this);
        return false;
    };
    // A relation that was not there counts as cleared.
    auto cleared = [&](const char* relation, int spaces) {
        const long code = profileClear({"realms", name.constData(), relation});
        return code == 0 || isNoRelation(code) || report(spaces);
    };
    auto added = [&](const char* relation, const QByteArray& value, int spaces) {
        return profileAdd({"realms", name.constData(), relation}, value.constData()) == 0 || report(spaces);
    };
    // Both relations are emptied before the first host is added, so the values end up in row order
    // with no old ones among them.
    if (!cleared("kdc", 19) || !cleared("admin_server", 20))
        return false;
    for (int row = 0; row < count(); ++row) {
        const QString text = item(row)->text();
        QByteArray host = toProfile(text);
        // A row "kdc1.example.com admin_server" gives the host "kdc1.example.com", which is added
        // to admin_server here and to kdc below.
        if (text.contains(QLatin1String("admin_server"))) {
            host = toProfile(text.section(QLatin1Char(' '), 0, 0));
            if (!added("admin_server", host, 27))
                return false;
        }
        if (!added("kdc", host, 23))
            return false;
    }
    return true;
}
