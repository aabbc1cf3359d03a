// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/ChangePasswordDialog.h"

#include "helper/PromptDialog.h"
#include "helper/Secret.h"
#include "platform/MessageBox.h"
#include "ui_ChangePasswordDialog.h"

#include <QPushButton>

namespace tavro::helper {

// Drives one password change from typed input to the service's answer. accept() checks the fields,
// moves the secrets into a background task and hands its future to the watcher, whose finished
// signal brings control back to requestFinished() in the dialog's own thread. m_busy is set
// between those two points: it disables the widgets and turns accept() and reject() into no-ops,
// so one dialog has at most one change running. A successful change closes the dialog, while other
// outcomes return it to the user.
ChangePasswordDialog::ChangePasswordDialog(const DialogRequest& request, QWidget* parent)
    : TicketDialog(parent), m_ui(std::make_unique<Ui::ChangePasswordDialog>())
{
    m_ui->setupUi(this);
    setUpFrame(request, m_ui->noteLabel, m_ui->userNameEdit, m_ui->realmComboBox, m_ui->buttonBox);

    connect(&m_watcher, &QFutureWatcher<RequestOutcome>::finished, this, &ChangePasswordDialog::requestFinished);
    updateFieldStates();
    if (request.userName.isEmpty())
        m_ui->userNameEdit->setFocus();
    else
        m_ui->oldPasswordEdit->setFocus();
}

ChangePasswordDialog::~ChangePasswordDialog()
{
    for (QLineEdit* edit : {m_ui->oldPasswordEdit, m_ui->newPasswordEdit, m_ui->confirmPasswordEdit})
        clearSecretField(edit);
}

// Must run after every change of m_busy; the constructor also calls it, to hide the status text
// and progress bar at the start.
void ChangePasswordDialog::updateFieldStates()
{
    for (QWidget* field :
         std::initializer_list<QWidget*>{m_ui->userNameEdit, m_ui->realmComboBox, m_ui->oldPasswordEdit,
                                         m_ui->newPasswordEdit, m_ui->confirmPasswordEdit})
        field->setEnabled(!m_busy);
    // A change under way cannot be called back, so it cannot be cancelled either.
    for (QDialogButtonBox::StandardButton button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel})
        m_ui->buttonBox->button(button)->setEnabled(!m_busy);
    m_ui->statusLabel->setVisible(m_busy);
    m_ui->progressBar->setVisible(m_busy);
}

void ChangePasswordDialog::accept()
{
    // Disabling the OK button does not stop a direct call of this slot, and a second run would
    // replace the watched future while the first is still working.
    if (m_busy)
        return;
    auto refuse = [this](const QString& text, QLineEdit* focus) {
        showMessage(text, kErrorCaption, MessageIcon::Error, MessageButtons::Ok, this);
        focus->setFocus();
    };
    const QString user = m_ui->userNameEdit->text().trimmed();
    if (user.isEmpty())
        return refuse(tr("Please enter your user name."), m_ui->userNameEdit);
    // Passwords are tested as typed, untrimmed: a user name of two blanks is refused above, but a
    // password of two blanks counts as one.
    if (m_ui->oldPasswordEdit->text().isEmpty())
        return refuse(tr("Please enter your old password."), m_ui->oldPasswordEdit);
    if (m_ui->newPasswordEdit->text().isEmpty())
        return refuse(tr("Please enter a new password."), m_ui->newPasswordEdit);

    Secret newPassword = takeSecret(m_ui->newPasswordEdit);
    Secret confirmation = takeSecret(m_ui->confirmPasswordEdit);
    if (!(newPassword == confirmation))
        return refuse(tr("The new passwords do not match. Please type the new password twice."), m_ui->newPasswordEdit);
    confirmation.clear();

    const QString principal = chosenPrincipal(user, m_ui->realmComboBox->currentText());
    // Taken only once the new passwords match, so a mismatch leaves the old password in its field.
    Secret oldPassword = takeSecret(m_ui->oldPasswordEdit);
    // The task holds its own reference to the prompter, so the raw pointer it passes on stays
    // valid until the task ends, even if this member is replaced.
    m_prompter = std::make_shared<DialogPrompter>(this, nullptr);
    m_busy = true;
    m_ui->statusLabel->setText(tr("Changing the password of %1...").arg(principal));
    updateFieldStates();
    // The lambda has to be mutable because it moves the captured secrets out; in a const call they
    // could not be moved.
    m_watcher.setFuture(runInBackground([principal, oldPassword = std::move(oldPassword),
                                         newPassword = std::move(newPassword), prompter = m_prompter]() mutable {
        return requestPasswordChange(principal, std::move(oldPassword), std::move(newPassword), prompter.get());
    }));
}

void ChangePasswordDialog::reject()
{
    if (m_busy)
        return;
    setResult(0);
    QDialog::reject();
}

void ChangePasswordDialog::requestFinished()
{
    const RequestOutcome outcome = m_watcher.result();
    m_busy = false;
    // Comes before any setFocus() below, since a disabled widget does not take the focus.
    updateFieldStates();
    if (outcome.done) {
        QString text = tr("Your password has been changed.");
        if (!outcome.message.isEmpty())
            text += QLatin1Char('\n') + outcome.message;
        showMessage(text, QStringLiteral("Tavro"), MessageIcon::Information, MessageButtons::Ok, this);
        setResult(1);
        QDialog::accept();
        return;
    }
    if (outcome.serviceResult > 0) {
        // The service refused the new password (policy, history, ...): try another one.
        showMessage(tr("The password of %1 was not changed: %2").arg(outcome.principal, outcome.message), kErrorCaption,
                    MessageIcon::Error, MessageButtons::Ok, this);
        m_ui->oldPasswordEdit->setFocus();
        return;
    }
    // This code means that a password prompt was interrupted, so the user already knows and gets
    // no error box.
    if (outcome.code != KRB5_LIBOS_PWDINTR)
        showMessage(tr("Could not change the password of %1: %2").arg(outcome.principal, outcome.message),
                    kErrorCaption, MessageIcon::Error, MessageButtons::Ok, this);
    m_ui->oldPasswordEdit->setFocus();
}

} // namespace tavro::helper
