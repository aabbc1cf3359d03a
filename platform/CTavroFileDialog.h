// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QFileDialog>
#include <QFlags>

class QLineEdit;
class QPushButton;

/**
 * The program's file dialog: Qt's own (not the desktop's), so that it looks and behaves the same everywhere and
 * a test can drive it. Its OK button reads "&OK" and stays disabled while the typed name holds a "*": a pattern
 * is something to look for, not a file to take.
 *
 * The file-type list is shown as the caller gives it. A description without a pattern of its own, such as
 * "Config. File (.con)", lists every file.
 */
class CTavroFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    enum Flag {
        HideReadOnly = 0x1,    ///< no read-only box (Qt's dialog has none)
        OverwritePrompt = 0x2, ///< a save dialog asks before it replaces a file
        FileMustExist = 0x4,   ///< only an existing file is taken
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    /**
     * `openFileDialog` chooses between an open and a save dialog; `defaultExtension` is added to a typed name
     * without one; `fileName` is the name the dialog starts with; `fileTypes` holds one description per entry
     * of the file-type list.
     */
    CTavroFileDialog(bool openFileDialog, const QString& defaultExtension, const QString& fileName, Flags flags,
                     const QStringList& fileTypes, QWidget* parent = nullptr);
    ~CTavroFileDialog() override;

    /// The full path of the chosen file, empty before the dialog was accepted.
    QString pathName() const;

    QLineEdit* fileNameEdit() const { return m_fileNameEdit; }
    QPushButton* okButton() const { return m_okButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool nameHoldsPattern() const;
    void updateOkButton();

    QLineEdit* m_fileNameEdit = nullptr;
    QPushButton* m_okButton = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CTavroFileDialog::Flags)
