// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/CTavroMessageBox.h"

#include "ui_CTavroMessageBox.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <atomic>

namespace {

// Written by every construction: the expiry monitor may open a box while another one is still up.
std::atomic<int> g_timeoutMs{0};

} // namespace

CTavroMessageBox::CTavroMessageBox(QWidget* owner, const QString& message, int timeoutMs)
    : QDialog(owner), m_ui(std::make_unique<Ui::CTavroMessageBox>()), m_message(message)
{
    m_ui->setupUi(this);
    // A title bar and nothing else: no close box, no system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_ui->messageLabel->setText(m_message);
    fitLabelToMessage();
    g_timeoutMs = timeoutMs;

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CTavroMessageBox::closeNow);
    connect(m_ui->okButton, &QPushButton::clicked, this, &CTavroMessageBox::closeNow);
}

CTavroMessageBox::~CTavroMessageBox() = default;

int CTavroMessageBox::timeoutMs()
{
    return g_timeoutMs;
}

void CTavroMessageBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    centreOnScreen();
    m_timer.start(std::max(0, g_timeoutMs.load()));
}

void CTavroMessageBox::hideEvent(QHideEvent* event)
{
    // Closed by Escape or by the window system: a box shown again starts its time anew.
    if (!event->spontaneous())
        m_timer.stop();
    QDialog::hideEvent(event);
}

void CTavroMessageBox::closeNow()
{
    m_timer.stop();
    close();
}

void CTavroMessageBox::centreOnScreen()
{
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void CTavroMessageBox::fitLabelToMessage()
{
    // The text area is at least as large as the form makes it. It widens so that each line of the message keeps to
    // one line, up to most of the screen's width; a longer line wraps, and the box grows downwards to show it all.
    ensurePolished();
    const QFontMetrics metrics = m_ui->messageLabel->fontMetrics();
    int widest = 0;
    for (const QString& line : m_message.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Room for rounding of the advances when the label lays the text out.
    widest += metrics.averageCharWidth();
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int limit = screen ? screen->availableGeometry().width() * 3 / 4 : 640;
    m_ui->messageLabel->setMinimumWidth(std::max(m_ui->messageLabel->minimumWidth(), std::min(widest, limit)));
}
