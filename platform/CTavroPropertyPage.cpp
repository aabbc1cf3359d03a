// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/CTavroPropertyPage.h"

#include <QPointer>
#include <QShowEvent>
#include <QTimer>

// Runs a page's set-up hooks as the page is shown and signals changes of its modified flag, with
// the first showing also queueing onFirstMessage() for the event loop.
CTavroPropertyPage::CTavroPropertyPage(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption) {}

CTavroPropertyPage::~CTavroPropertyPage() = default;

void CTavroPropertyPage::setModified(bool modified)
{
    if (m_modified == modified)
        return;
    m_modified = modified;
    Q_EMIT modifiedChanged(modified);
}

void CTavroPropertyPage::create()
{
    if (m_created)
        return;
    m_created = true;
    onInitDialog();
}

void CTavroPropertyPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restored window, and are not a
    // turn of the page.
    if (event->spontaneous())
        return;
    create();
    onShowWindow(true);
    if (m_firstMessagePending) {
        // Cleared before the timer fires, so a quick hide and show cannot queue a second call.
        m_firstMessagePending = false;
        QTimer::singleShot(0, this, [this] {
            onFirstMessage();
            m_started = true;
        });
    }
}

void CTavroPropertyPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        onShowWindow(false);
}
