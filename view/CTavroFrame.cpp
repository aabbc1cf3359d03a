// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/CTavroFrame.h"

#include "settings/Settings.h"

#include <QEvent>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

namespace {

// Changing either key makes the values already stored under it unreachable, and the bars come up
// as built.
const QString kControlBarsState = QStringLiteral("Bars");
const QString kStatusBarShown = QStringLiteral("StatusBar");

QString section()
{
    return QLatin1String(CTavroFrame::kPlacementSection);
}

} // namespace

CTavroFrame::CTavroFrame(tavro::Settings* settings, QWidget* parent) : QMainWindow(parent), m_settings(settings) {}

CTavroFrame::~CTavroFrame() = default;

PlacementRect CTavroFrame::normalPlacement() const
{
    // The frame's position with the client area's size: what move() and resize() take back.
    QRect client = geometry();
    QPoint origin = pos();
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        const QPoint frameOffset = geometry().topLeft() - pos();
        // While maximised or minimised, geometry() is not the normal size, so Qt's remembered one
        // is used if valid. With a normal client area of 740 x 400 at (108, 130) and a frame
        // offset of (8, 30), the result is left 100, top 100, right 840, bottom 500.
        client = normalGeometry().isValid() ? normalGeometry() : client;
        origin = client.topLeft() - frameOffset;
    }
    return PlacementRect{origin.x(), origin.y(), origin.x() + client.width(), origin.y() + client.height()};
}

void CTavroFrame::setNormalPlacement(const PlacementRect& rect)
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        const QPoint frameOffset = geometry().topLeft() - pos();
        // The reverse of normalPlacement: setGeometry places the client area, so the frame offset
        // is added back, and (100, 100) becomes (108, 130).
        setGeometry(QRect(QPoint(rect.left, rect.top) + frameOffset, QSize(rect.width(), rect.height())));
        return;
    }
    move(rect.left, rect.top);
    resize(rect.width(), rect.height());
}

void CTavroFrame::applyStoredPlacement()
{
    std::optional<PlacementRect> stored;
    if (m_settings)
        stored = ParsePlacementRect(m_settings->string(section(), QStringLiteral("Rect")));
    const InitialGeometry geometry = InitialGeometryFor(stored);
    resize(geometry.width, geometry.height);
    // These are optionals, so a stored coordinate of 0 counts as given. With neither given there
    // is no move, and the window system picks the place.
    if (geometry.x || geometry.y) {
        // A coordinate left to the system: where it would centre the window on that axis.
        const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
        // For a width of 740 on a screen 1920 wide starting at 0, x is 590. A window wider than
        // the screen starts at its left edge.
        const int x = geometry.x.value_or(screen.x() + std::max(0, (screen.width() - geometry.width) / 2));
        const int y = geometry.y.value_or(screen.y() + std::max(0, (screen.height() - geometry.height) / 2));
        move(x, y);
    }
}

bool CTavroFrame::minimisedForPlacement() const
{
    return windowState() & Qt::WindowMinimized;
}

void CTavroFrame::savePlacement()
{
    if (m_placementSaved || !m_settings)
        return;
    // Set before writing, so a failed save is reported once and not repeated by the destructor
    // after closeEvent.
    m_placementSaved = true;
    const bool minimised = minimisedForPlacement();
    const bool maximised = windowState() & Qt::WindowMaximized;
    bool written = m_settings->setString(section(), QStringLiteral("Rect"), FormatPlacementRect(normalPlacement()));
    // The call stands before "&& written" so that every value is still written after an earlier
    // failure.
    written = m_settings->setDword(section(), QStringLiteral("icon"), minimised ? 1 : 0) && written;
    written = m_settings->setDword(section(), QStringLiteral("max"), maximised ? 1 : 0) && written;
    written =
        m_settings->setString(section(), kControlBarsState, QString::fromLatin1(saveState().toBase64())) && written;
    // saveState does not cover the status bar. isVisibleTo ignores that the window itself may be
    // hidden.
    if (statusBar())
        written = m_settings->setDword(section(), kStatusBarShown, statusBar()->isVisibleTo(this) ? 1 : 0) && written;
    if (!written)
        qWarning("Tavro: the window placement could not be kept: %s", qPrintable(m_settings->store().lastError()));
}

bool CTavroFrame::event(QEvent* event)
{
    // Only the first activation restores the bars; later ones would undo what the user has changed
    // since.
    if (event->type() == QEvent::WindowActivate && m_firstActivation) {
        m_firstActivation = false;
        if (m_settings) {
            const QString state = m_settings->string(section(), kControlBarsState);
            if (!state.isEmpty())
                restoreState(QByteArray::fromBase64(state.toLatin1()));
            // A missing value reads as 1, which leaves the status bar shown.
            if (statusBar() && m_settings->dword(section(), kStatusBarShown, 1) == 0)
                statusBar()->hide();
        }
    }
    return QMainWindow::event(event);
}
