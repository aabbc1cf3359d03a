// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "helper/CredentialRequests.h"
#include "helper/DialogSupport.h"
#include "helper/TicketDialog.h"

#include <QFutureWatcher>

#include <memory>

namespace Ui {
class ChangePasswordDialog;
}

namespace tavro::helper {

class DialogPrompter;

/**
 * Changes the Kerberos password through the KDC's password service: user,
 * realm, old password and the new one twice. The request runs on a worker
 * thread; the service's answer is shown, and a refused or failed change
 * leaves the dialog open for another try.
 */
class ChangePasswordDialog : public TicketDialog
{
    Q_OBJECT
public:
    ChangePasswordDialog(const DialogRequest& request, QWidget* parent = nullptr);
    ~ChangePasswordDialog() override;

    bool busy() const { return m_busy; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

private:
    void updateFieldStates();
    void requestFinished();

    std::unique_ptr<Ui::ChangePasswordDialog> m_ui;
    bool m_busy = false;
    std::shared_ptr<DialogPrompter> m_prompter;
    QFutureWatcher<RequestOutcome> m_watcher;
};

} // namespace tavro::helper
