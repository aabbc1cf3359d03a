// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/TicketDialog.h"

#include "platform/MessageBox.h"

#include <QDialogButtonBox>
#include <QLabel>

namespace tavro::helper {

// Fills the shared form and runs it modally. setUpFrame has to come first: it records the
// configuration error that run() reports instead of opening the dialog, and the upper-case setting
// that chosenPrincipal applies.
const QString TicketDialog::kErrorCaption = QStringLiteral("Error");

void TicketDialog::setUpFrame(const DialogRequest& request, QLabel* noteLabel, QLineEdit* userNameEdit,
                              QComboBox* realmComboBox, QDialogButtonBox* buttonBox)
{
    setWindowTitle(request.title);
    noteLabel->setText(request.note);
    noteLabel->setVisible(!request.note.isEmpty());
    m_configurationError = setUpPrincipalFields(request, userNameEdit, realmComboBox, &m_upperCaseRealm);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString TicketDialog::chosenPrincipal(const QString& userName, const QString& realm) const
{
    return composePrincipal(userName, realm, m_upperCaseRealm);
}

int TicketDialog::run()
{
    if (!m_configurationError.isEmpty()) {
        showMessage(m_configurationError, kErrorCaption, MessageIcon::Error, MessageButtons::Ok, parentWidget());
        return -1;
    }
    // exec()'s own result is ignored: closing the dialog, even with OK, returns 0 unless setResult
    // was called during this run.
    m_result = 0;
    exec();
    return m_result;
}

} // namespace tavro::helper
