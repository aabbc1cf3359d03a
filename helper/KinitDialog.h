// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "helper/CredentialRequests.h"
#include "helper/DialogSupport.h"
#include "helper/TicketDialog.h"

#include <QFutureWatcher>

#include <memory>

namespace Ui {
class KinitDialog;
}

namespace tavro::helper {

class DialogPrompter;

/**
 * The password dialog that gets tickets: user name, realm, password,
 * lifetimes and ticket flags. OK sends the request from a worker thread
 * while the dialog shows its progress; a failure is shown and the dialog
 * stays for another try.
 */
class KinitDialog : public TicketDialog
{
    Q_OBJECT
public:
    KinitDialog(const DialogRequest& request, QWidget* parent = nullptr);
    ~KinitDialog() override;

    bool busy() const { return m_control != nullptr; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

private:
    void applyDefaults(bool fromStore);
    void updateFieldStates();
    void requestFinished();
    TicketOptions chosenOptions() const;
    /// Keeps the options as the new defaults; the reason when they could not be saved.
    QString storeChosenOptions(const TicketOptions& options) const;

    std::unique_ptr<Ui::KinitDialog> m_ui;
    std::shared_ptr<RequestControl> m_control;
    std::shared_ptr<DialogPrompter> m_prompter;
    QFutureWatcher<RequestOutcome> m_watcher;
    TicketOptions m_requested;
};

} // namespace tavro::helper
