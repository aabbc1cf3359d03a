// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class CTavroFileProperties;
}

/**
 * A modal dialog with what the file system knows of one file: its path, kind, size, the times of its last
 * change, access and status change, owner and group, and permissions; for a symbolic link, where it points.
 * The facts are those of the entry named, not followed where it is a link, as read when the dialog is made.
 */
class CTavroFileProperties : public QDialog
{
    Q_OBJECT
public:
    /// Reads the facts of `path`; hasFile() says whether there was a file to read them from.
    explicit CTavroFileProperties(const QString& path, QWidget* parent = nullptr);
    ~CTavroFileProperties() override;

    /// Whether `path` named something the dialog could read (false for an empty or relative path).
    bool hasFile() const { return m_hasFile; }

    /// A user or group id as shown: the name, and the number in parentheses; the number alone without a name.
    static QString userText(unsigned id);
    static QString groupText(unsigned id);
    /// Permission bits as `ls -l` shows them, with the octal mode: "-rw-r--r-- (0644)".
    static QString permissionsText(unsigned mode);

private:
    std::unique_ptr<Ui::CTavroFileProperties> m_ui;
    bool m_hasFile = false;
};
