// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/HelperDialogs.h"

#include "helper/ChangePasswordDialog.h"
#include "helper/KinitDialog.h"
#include "helper/TerminalRequests.h"
#include "platform/WindowThread.h"

#include <QPointer>
#include <QWidget>

namespace tavro::helper {

// Both entry points take the same path: unpack the caller's record into a DialogRequest, answer -1
// if that fails, ask on the terminal when there is no widget application, and otherwise build and
// run the dialog inside onWindowThread.
int runKinitDialog(void* window, KinitDialogInfo* info)
{
    DialogRequest request;
    if (!readDialogRequest(info, QStringLiteral("Initialize Ticket"), &request))
        return -1;
    if (!widgetApplication())
        return getTicketsOnTerminal(request);
    // The lambda may capture by reference because this call waits for the dialog's result, so
    // request and window outlive it.
    return onWindowThread([&] {
        KinitDialog dialog(request, static_cast<QWidget*>(window));
        return dialog.run();
    });
}

int runChangePasswordDialog(void* window, KinitDialogInfo* info)
{
    DialogRequest request;
    if (!readDialogRequest(info, QStringLiteral("Change Password"), &request))
        return -1;
    if (!widgetApplication())
        return changePasswordOnTerminal(request);
    return onWindowThread([&] {
        ChangePasswordDialog dialog(request, static_cast<QWidget*>(window));
        return dialog.run();
    });
}

} // namespace tavro::helper
