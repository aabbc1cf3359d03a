// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "helper/DialogSupport.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace tavro::helper {

/**
 * What the get-tickets and change-password dialogs have in common: the
 * request's title and note, the user name and realm fields filled from the
 * request and the configuration, OK and Cancel, and running modally with a
 * result.
 */
class TicketDialog : public QDialog
{
    Q_OBJECT
public:
    /// Runs the dialog modally: 1 done, 0 cancelled, -1 the dialog could not run (already reported).
    int run();

protected:
    explicit TicketDialog(QWidget* parent) : QDialog(parent) {}

    /// Sets up the shared parts of the form; call it after the form's setupUi.
    void setUpFrame(const DialogRequest& request, QLabel* noteLabel, QLineEdit* userNameEdit, QComboBox* realmComboBox,
                    QDialogButtonBox* buttonBox);
    /// The principal the user chose, with the realm upper-cased when the stored default says so.
    QString chosenPrincipal(const QString& userName, const QString& realm) const;
    /// Ends run() with this result once the dialog closes.
    void setResult(int result) { m_result = result; }

    static const QString kErrorCaption;

private:
    QString m_configurationError;
    bool m_upperCaseRealm = true;
    int m_result = 0;
};

} // namespace tavro::helper
