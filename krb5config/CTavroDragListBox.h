// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QListWidget>
#include <QPointer>
#include <QTimer>

class CTavroPropertyPage;

/**
 * The list of a realm's KDC hosts, whose entries the user reorders by dragging one with the mouse: while the
 * button is held an insertion mark shows where the entry would go (above the entry under the pointer), and
 * letting go there moves the entry and writes the realm's kdc and admin_server relations in the new order into
 * profileHandle at once. The page that owns the list is then marked modified.
 *
 * The drag stays inside the list, as a mouse grab of its own: there is nothing to drop elsewhere, and so the
 * list needs no drag and drop of the window system. Escape or the loss of the mouse cancels it.
 */
class CTavroDragListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit CTavroDragListBox(QWidget* parent = nullptr);
    ~CTavroDragListBox() override;

    /// The page to mark modified after a drop, and the realm list whose selected entry names the realm.
    void setOwner(CTavroPropertyPage* page, QListWidget* realmList);

    /**
     * Drops the entry at `source` on the entry at `target`: it is moved in front of it and selected, the
     * selected realm's kdc and admin_server relations are written again in the list's new order (an entry that
     * holds "admin_server" gives both), and the owning page is marked modified. Nothing changes when either is
     * -1, or when `target` is `source` or the entry just below it. A profile call that fails is reported and
     * ends the drop; the list keeps its new order. False when nothing was moved.
     */
    bool dropped(int source, int target);

    /// The entry whose insertion mark is drawn, -1 when none: only while an entry is being dragged.
    int insertMark() const { return m_lastMark; }
    /// True while an entry is being dragged.
    bool isDragging() const { return m_dragSource >= 0; }

Q_SIGNALS:
    /// An entry was moved by a drop; `row` is where it is now (selected).
    void entryMoved(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    /// Moves the insertion mark to entry `index` (-1: takes it away).
    void drawInsert(int index);
    /// The band of the insertion mark of entry `index`, in the viewport's coordinates.
    QRect markRect(int index) const;
    /// The entry under `point` (viewport coordinates), -1 when none; with `scroll`, a point above or below the
    /// list scrolls it by one entry.
    int itemFromPoint(const QPoint& point, bool scroll);

    void beginDrag(const QPoint& point);
    void dragging(const QPoint& point);
    void cancelDrag();
    void endDrag();
    void scrollTowardsPointer();
    /// Writes the realm's kdc and admin_server relations in the list's order; false after a failure (reported).
    bool writeOrder(const QString& realm);

    QPointer<CTavroPropertyPage> m_page;
    QPointer<QListWidget> m_realmList;
    int m_lastMark = -1;
    /// The entry being dragged, -1 when no drag runs.
    int m_dragSource = -1;
    /// The entry pressed and where, until the pointer has moved far enough to make it a drag.
    int m_pressedRow = -1;
    QPoint m_pressPoint;
    QPoint m_lastPoint;
    QTimer m_scrollTimer;
};
