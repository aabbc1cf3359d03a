// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/CTavroTray.h"

#include "view/Images.h"

#include <QSystemTrayIcon>

namespace {

constexpr int kTipLength = 127;

} // namespace

CTavroTray::CTavroTray(QObject* parent) : QObject(parent) {}

CTavroTray::~CTavroTray() = default;

CTavroTray::Action CTavroTray::effective(Action action) const
{
    if (action == Action::Modify && !m_added)
        return Action::Add;
    return action;
}

void CTavroTray::ensureIcon()
{
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT leftClicked();
        else if (reason == QSystemTrayIcon::Context)
            Q_EMIT contextRequested();
    });
}

void CTavroTray::SetTrayIcon(Action action, int image)
{
    if (m_deleted)
        return;
    action = effective(action);
    if (action == Action::Delete) {
        if (m_icon)
            m_icon->hide();
        m_icon.reset();
        m_deleted = true;
        return;
    }
    ensureIcon();
    m_image = image;
    m_icon->setIcon(TrayIconFor(image));
    m_icon->setToolTip(QString());
    if (action == Action::Add) {
        m_icon->show();
        m_added = true;
    }
}

void CTavroTray::SetTrayTip(const QString& text)
{
    if (m_deleted)
        return;
    // A tip before the first picture: the icon comes without one until the tree sets it.
    ensureIcon();
    m_icon->setToolTip(text.left(kTipLength));
    if (!m_added) {
        m_icon->show();
        m_added = true;
    }
}

QString CTavroTray::tip() const
{
    return m_icon ? m_icon->toolTip() : QString();
}

bool CTavroTray::shown() const
{
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}
