// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSystemTrayIcon;

/**
 * The program's icon in the tray. Its picture follows the principal node of
 * the ticket tree and its tip the remaining time. Once removed it stays
 * removed: later changes are ignored.
 */
class CTavroTray : public QObject
{
    Q_OBJECT

public:
    enum class Action { Add, Modify, Delete };

    explicit CTavroTray(QObject* parent = nullptr);
    ~CTavroTray() override;

    /// Sets the picture for a principal image (7 to 10); the tip reads empty until the next SetTrayTip.
    void SetTrayIcon(Action action, int image);
    /// Sets the tip, cut to 127 characters.
    void SetTrayTip(const QString& text);

    bool added() const { return m_added; }
    bool deleted() const { return m_deleted; }
    /// The image index last set (-1 before the first).
    int image() const { return m_image; }
    QString tip() const;
    /// Whether the icon is really in a tray the user can see.
    bool shown() const;

Q_SIGNALS:
    /// A left click on the icon.
    void leftClicked();
    /// A right click on the icon, at the cursor.
    void contextRequested();

private:
    Action effective(Action action) const;
    void ensureIcon();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    bool m_added = false;
    bool m_deleted = false;
    int m_image = -1;
};
