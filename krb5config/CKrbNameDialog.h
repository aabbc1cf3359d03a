// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

/**
 * What the four small dialogs of the realm and KDC page share: one line of text, a name of a realm or of a KDC
 * host, checked on OK. The text handed in (the edit dialogs) is put into the field; what the user types is taken
 * over only once the dialog is on screen. After OK, text() is trimmed of white space at both ends, not empty and
 * free of blanks; otherwise OK tells the user why and the dialog stays open.
 */
class CKrbNameDialog : public QDialog
{
    Q_OBJECT

public:
    ~CKrbNameDialog() override;

    /// The name entered: after OK trimmed, not empty and without a blank.
    QString text() const { return m_text; }

public Q_SLOTS:
    /// OK: accepts only a name without blanks; otherwise shows why, and the dialog stays open.
    void accept() override;

protected:
    /// `text` is the name to start from (empty for the insert dialogs).
    CKrbNameDialog(const QString& text, QWidget* parent);

    /**
     * Binds the form: the edit field (letters forced to upper case for realm names), its OK and Cancel buttons,
     * the message for an empty name and the caption of both messages.
     */
    void bindForm(QLineEdit* field, QPushButton* okButton, QPushButton* cancelButton, bool upperCase,
                  const QString& emptyMessage, const QString& caption);

    void showEvent(QShowEvent* event) override;

private:
    void fieldChanged(const QString& text);

    QString m_text;
    QString m_emptyMessage;
    QString m_caption;
    bool m_starting = true;
};
