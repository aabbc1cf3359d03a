// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/KinitDialog.h"

#include "helper/Defaults.h"
#include "helper/Krb5Support.h"
#include "helper/PromptDialog.h"
#include "helper/Secret.h"
#include "platform/MessageBox.h"
#include "ui_KinitDialog.h"

#include <QCheckBox>
#include <QPushButton>

namespace tavro::helper {

namespace {

// With fromStore the value comes from Defaults::get. Without it that call is bypassed: the
// environment's value is used if there is one, else the factory value.
uint32_t initialValue(Default which, bool fromStore)
{
    if (fromStore)
        return Defaults::get(which);
    return Defaults::environmentValue(which).value_or(Defaults::factory(which));
}

// The tooltip tells the user why updateFieldStates keeps the field disabled; a field that is not
// overridden keeps the tooltip it has.
void explainLock(QWidget* field, Default which)
{
    if (Defaults::overridden(which))
        field->setToolTip(QCoreApplication::translate("KinitDialog", "Set by the environment variable %1.")
                              .arg(QLatin1String(Defaults::environmentName(which))));
}

} // namespace

// The defaults are applied before toggled is connected, so ticking the renewable box there does
// not trigger updateFieldStates halfway through; applyDefaults calls it once at its end instead.
KinitDialog::KinitDialog(const DialogRequest& request, QWidget* parent)
    : TicketDialog(parent), m_ui(std::make_unique<Ui::KinitDialog>())
{
    m_ui->setupUi(this);
    setUpFrame(request, m_ui->noteLabel, m_ui->userNameEdit, m_ui->realmComboBox, m_ui->buttonBox);
    m_ui->statusLabel->hide();
    m_ui->progressBar->hide();

    applyDefaults(request.applyDefaults);

    connect(m_ui->renewableCheckBox, &QCheckBox::toggled, this, &KinitDialog::updateFieldStates);
    connect(&m_watcher, &QFutureWatcher<RequestOutcome>::finished, this, &KinitDialog::requestFinished);

    // With the user known, the password is all that is left to type.
    if (request.userName.isEmpty())
        m_ui->userNameEdit->setFocus();
    else
        m_ui->passwordEdit->setFocus();
}

// A request may still be running on the worker when the dialog goes away. Abandoning it tells the
// worker that nobody waits for the result; the control object itself stays alive through the
// shared pointer that the worker's lambda holds.
KinitDialog::~KinitDialog()
{
    if (m_control)
        m_control->abandon();
    clearSecretField(m_ui->passwordEdit);
}

void KinitDialog::applyDefaults(bool fromStore)
{
    const MinuteRange life(initialValue(Default::LifeMin, fromStore), initialValue(Default::LifeMax, fromStore));
    const MinuteRange renew(initialValue(Default::RenewMin, fromStore), initialValue(Default::RenewMax, fromStore));
    // Every value of a range fits an int.
    auto toInt = [](uint32_t value) { return static_cast<int>(value); };

    // The range has to be set before the value, because a spin box cuts a value to its current
    // limits: with a maximum still at 99, a lifetime of 600 would become 99.
    m_ui->lifetimeSpinBox->setRange(toInt(life.lowest()), toInt(life.highest()));
    m_ui->lifetimeSpinBox->setValue(toInt(life.clamp(initialValue(Default::Lifetime, fromStore))));
    m_ui->renewLifetimeSpinBox->setRange(toInt(renew.lowest()), toInt(renew.highest()));
    m_ui->renewLifetimeSpinBox->setValue(toInt(renew.clamp(initialValue(Default::RenewTill, fromStore))));
    m_ui->forwardableCheckBox->setChecked(initialValue(Default::Forwardable, fromStore) != 0);
    m_ui->proxiableCheckBox->setChecked(initialValue(Default::Proxiable, fromStore) != 0);
    m_ui->renewableCheckBox->setChecked(initialValue(Default::Renewable, fromStore) != 0);
    m_ui->noAddressesCheckBox->setChecked(initialValue(Default::NoAddresses, fromStore) != 0);

    explainLock(m_ui->lifetimeSpinBox, Default::Lifetime);
    explainLock(m_ui->renewLifetimeSpinBox, Default::RenewTill);
    explainLock(m_ui->forwardableCheckBox, Default::Forwardable);
    explainLock(m_ui->proxiableCheckBox, Default::Proxiable);
    explainLock(m_ui->renewableCheckBox, Default::Renewable);
    explainLock(m_ui->noAddressesCheckBox, Default::NoAddresses);
    updateFieldStates();
}

// The one place that decides which fields can be edited, from three inputs: whether a request
// runs, whether the environment imposes the value, and, for the renewable lifetime, whether the
// renewable box is ticked. Since busy() only looks at m_control, this must be called after each
// change of m_control that leaves the dialog open.
void KinitDialog::updateFieldStates()
{
    const bool editable = !busy();
    m_ui->userNameEdit->setEnabled(editable);
    m_ui->realmComboBox->setEnabled(editable);
    m_ui->passwordEdit->setEnabled(editable);
    // Fields whose value the environment imposes stay locked.
    m_ui->lifetimeSpinBox->setEnabled(editable && !Defaults::overridden(Default::Lifetime));
    m_ui->renewLifetimeSpinBox->setEnabled(editable && m_ui->renewableCheckBox->isChecked() &&
                                           !Defaults::overridden(Default::RenewTill));
    m_ui->forwardableCheckBox->setEnabled(editable && !Defaults::overridden(Default::Forwardable));
    m_ui->proxiableCheckBox->setEnabled(editable && !Defaults::overridden(Default::Proxiable));
    m_ui->renewableCheckBox->setEnabled(editable && !Defaults::overridden(Default::Renewable));
    m_ui->noAddressesCheckBox->setEnabled(editable && !Defaults::overridden(Default::NoAddresses));
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(editable);
    m_ui->statusLabel->setVisible(!editable);
    m_ui->progressBar->setVisible(!editable);
}

// Copies the fields into a plain value on the window thread, so that the worker never has to touch
// a widget.
TicketOptions KinitDialog::chosenOptions() const
{
    TicketOptions options;
    options.lifetimeMinutes = static_cast<uint32_t>(m_ui->lifetimeSpinBox->value());
    options.renewMinutes = static_cast<uint32_t>(m_ui->renewLifetimeSpinBox->value());
    // The limits shown to the user travel with the request. They are read back from the spin
    // boxes, which hold what applyDefaults set.
    options.lifetimeRange = MinuteRange(static_cast<uint32_t>(m_ui->lifetimeSpinBox->minimum()),
                                        static_cast<uint32_t>(m_ui->lifetimeSpinBox->maximum()));
    options.renewRange = MinuteRange(static_cast<uint32_t>(m_ui->renewLifetimeSpinBox->minimum()),
                                     static_cast<uint32_t>(m_ui->renewLifetimeSpinBox->maximum()));
    options.forwardable = m_ui->forwardableCheckBox->isChecked();
    options.proxiable = m_ui->proxiableCheckBox->isChecked();
    options.renewable = m_ui->renewableCheckBox->isChecked();
    options.noAddresses = m_ui->noAddressesCheckBox->isChecked();
    // This option has no field in the dialog, so it comes straight from the defaults.
    options.publicIp = Defaults::get(Default::PublicIp);
    return options;
}

QString KinitDialog::storeChosenOptions(const TicketOptions& options) const
{
    // The flags are stored as numbers, true as 1 and false as 0, which matches the "!= 0" test in
    // applyDefaults. The renewable lifetime is stored even when the renewable box is not ticked.
    const std::pair<Default, uint32_t> chosen[] = {
        {Default::Lifetime, options.lifetimeMinutes}, {Default::RenewTill, options.renewMinutes},
        {Default::Forwardable, options.forwardable},  {Default::Proxiable, options.proxiable},
        {Default::Renewable, options.renewable},      {Default::NoAddresses, options.noAddresses},
    };
    for (const auto& [which, value] : chosen) {
        // What the environment imposes is not the user's choice: leave those defaults as they are.
        if (Defaults::overridden(which))
            continue;
        // The first failure says why; the others would only wait for the same store again.
        if (QString error; !Defaults::set(which, value, &error))
            return error;
    }
    return {};
}

// Starts a request instead of closing the dialog. The dialog closes later, from requestFinished,
// and only if the tickets were obtained; until then busy() is true.
void KinitDialog::accept()
{
    // A second request would replace m_control, and the first could then no longer be abandoned.
    if (busy())
        return;
    const QString user = m_ui->userNameEdit->text().trimmed();
    if (user.isEmpty()) {
        showMessage(tr("Please enter your user name."), kErrorCaption, MessageIcon::Error, MessageButtons::Ok, this);
        m_ui->userNameEdit->setFocus();
        return;
    }
    // Unlike the user name, the password is not trimmed: spaces can be part of it.
    if (m_ui->passwordEdit->text().isEmpty()) {
        showMessage(tr("Please enter your password."), kErrorCaption, MessageIcon::Error, MessageButtons::Ok, this);
        m_ui->passwordEdit->setFocus();
        return;
    }
    const QString principal = chosenPrincipal(user, m_ui->realmComboBox->currentText());
    // Kept in a member because requestFinished stores the options that were actually sent.
    m_requested = chosenOptions();
    Secret password = takeSecret(m_ui->passwordEdit);

    // Each try gets a new control, so an earlier abandoned request cannot affect this one. It must
    // exist before updateFieldStates, which locks the fields and shows the progress only when
    // busy() is true.
    m_control = std::make_shared<RequestControl>();
    m_prompter = std::make_shared<DialogPrompter>(this, m_control);
    m_ui->statusLabel->setText(tr("Getting tickets for %1...").arg(principal));
    updateFieldStates();
    // The lambda holds its own copies and shared pointers and does not capture the dialog, so the
    // data it passes on lasts as long as the request, even if the dialog is closed first. It is
    // mutable because the password is moved out of the capture into requestTickets.
    m_watcher.setFuture(runInBackground([principal, password = std::move(password), options = m_requested,
                                         prompter = m_prompter, control = m_control]() mutable {
        return requestTickets(principal, std::move(password), options, prompter.get(), control.get());
    }));
}

// Cancelling does not wait for the worker. The dialog closes at once unless abandon() answers that
// it is too late, in which case requestFinished decides how the dialog ends.
void KinitDialog::reject()
{
    if (busy() && !m_control->abandon()) {
        // The tickets are being stored right now: the result arrives in a moment.
        return;
    }
    // Besides ending the busy state, the null control makes requestFinished ignore the result if
    // the finished signal still arrives.
    m_control.reset();
    setResult(0);
    QDialog::reject();
}

// Runs on the window thread when the watcher reports the end of the request, and either closes the
// dialog with success or makes it ready for another try.
void KinitDialog::requestFinished()
{
    // The request was given up by reject(), so its outcome no longer concerns the user.
    if (!m_control)
        return;
    const RequestOutcome outcome = m_watcher.result();
    // Must come before updateFieldStates, which would otherwise still see a running request and
    // leave the fields locked.
    m_control.reset();
    updateFieldStates();
    if (outcome.done) {
        if (Defaults::get(Default::PreserveKinitSettings)) {
            // The tickets are there all the same; only the choices for the next time are lost.
            if (const QString error = storeChosenOptions(m_requested); !error.isEmpty())
                showMessage(tr("Your ticket settings could not be saved for the next time.\n%1").arg(error),
                            tr("Warning"), MessageIcon::Warning, MessageButtons::Ok, this);
        }
        setResult(1);
        // The base class is called directly, since KinitDialog::accept would start another
        // request.
        QDialog::accept();
        return;
    }
    // KRB5_LIBOS_PWDINTR: the user declined a further prompt, which needs no message of its own.
    if (outcome.code != KRB5_LIBOS_PWDINTR)
        showMessage(tr("Could not get tickets for %1: %2").arg(outcome.principal, outcome.message), kErrorCaption,
                    MessageIcon::Error, MessageButtons::Ok, this);
    // Reached after a declined prompt as well as after an error. Only the password has to be typed
    // again; the other fields keep their contents.
    clearSecretField(m_ui->passwordEdit);
    m_ui->passwordEdit->setFocus();
}

} // namespace tavro::helper
