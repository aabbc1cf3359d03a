// SPDX-License-Identifier: GPL-2.0-or-later
#include "view/TicketCommands.h"

#include "app/HelperReasons.h"
#include "app/LibraryBinding.h"
#include "app/TicketDialogRecord.h"
#include "app/TicketSnapshot.h"
#include "platform/MessageBox.h"
#include "platform/WindowThread.h"
#include "settings/Settings.h"
#include "view/CTavroView.h"
#include "view/CommandIds.h"
#include "view/ExpiryMonitor.h"
#include "view/ViewGlobals.h"
#include "view/WorkerThreads.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <cstring>
#include <optional>

namespace {

/// The caption of the boxes the framework itself would raise.
const QString kFrameworkCaption = QStringLiteral("Tavro32");

QString tr(const char* text)
{
    return QCoreApplication::translate("TicketCommands", text);
}

/// How a command tells the user that the ticket lock could not be taken.
enum class LockFailure { Silent, PlainBox, WarningBox };

/**
 * Runs `work` under the ticket lock, waiting without limit. False when the lock could not be taken; the
 * box, if any, comes after the lock is out of the picture.
 */
template <typename Work> bool underTicketLock(LockFailure failure, CTavroView* view, Work work)
{
    try {
        TicketLocker locker(ticketSnapshot.lock);
        work();
        return true;
    } catch (const TicketLockError&) {
        if (failure != LockFailure::Silent)
            tavro::showMessage(tr("Ticket Getting operation already in progress"), kFrameworkCaption,
                               failure == LockFailure::WarningBox ? tavro::MessageIcon::Warning
                                                                  : tavro::MessageIcon::None,
                               tavro::MessageButtons::Ok, view);
        return false;
    }
}

void error(const QString& text, CTavroView* view, const QString& detail = QString())
{
    tavro::showMessage(tavro::MessageRequest{text, kFrameworkCaption, tavro::MessageIcon::Error,
                                             tavro::MessageButtons::Ok, view, detail});
}

bool confirmed(const QString& text, CTavroView* view)
{
    return tavro::showMessage(text, kFrameworkCaption, tavro::MessageIcon::None, tavro::MessageButtons::OkCancel,
                              view) == tavro::MessageAnswer::Ok;
}

/// The user got, imported or renewed tickets: whatever the monitor remembers of an earlier renewal is over.
void NoteUserTicketsChanged()
{
    // A renewal that left the tickets in the renewal band is followed by no other until the band is left or this.
    ResetAutoRenewBand();
}

/// The warnings may come again, and the bands are counted anew on the next tick.
void restartMonitoring()
{
    krb4AlarmShown = 0;
    krb5AlarmShown = 0;
    krb4TimeBand = 0;
    krb5TimeBand = 0;
}

QByteArray recordPrincipal(const TicketInfo& record)
{
    return QByteArray(record.principal, static_cast<qsizetype>(::strnlen(record.principal, sizeof record.principal)));
}

/// The principal of the current tickets: Kerberos 5's, or Kerberos 4's when that one is empty. Under the lock.
const char* currentPrincipal()
{
    return ticketSnapshot.krb5.principal[0] ? ticketSnapshot.krb5.principal : ticketSnapshot.krb4.principal;
}

/// The name of the cache that stands for the logon session ("" when there is none).
QByteArray logonSessionCacheName(CTavroView* view)
{
    tavro::Settings* settings = view ? view->settings() : nullptr;
    return settings ? QFile::encodeName(settings->logonSessionCache()) : QByteArray();
}

/**
 * The logon session's principal as text; nothing when its cache, the principal or the text cannot be had.
 * The caller holds the ticket lock: the Kerberos 5 context is the snapshot's, which the listings use too.
 */
std::optional<QByteArray> logonSessionPrincipal(const QByteArray& cacheName)
{
    if (cacheName.isEmpty() || !krb5Context || !pkrb5_cc_resolve)
        return std::nullopt;
    krb5_ccache cache = nullptr;
    krb5_principal principal = nullptr;
    char* text = nullptr;
    std::optional<QByteArray> result;
    if (pkrb5_cc_resolve(krb5Context, cacheName.constData(), &cache) == 0 &&
        pkrb5_cc_get_principal(krb5Context, cache, &principal) == 0 &&
        pkrb5_unparse_name(krb5Context, principal, &text) == 0)
        result = QByteArray(text);
    if (text)
        pkrb5_free_unparsed_name(krb5Context, text);
    if (principal)
        pkrb5_free_principal(krb5Context, principal);
    if (cache)
        pkrb5_cc_close(krb5Context, cache);
    return result;
}

void sendUpdateDisplay(CTavroView* view)
{
    CheckTicketLockFree("send a command to the window");
    if (view)
        view->sendCommand(ID_UPDATE_DISPLAY);
}

} // namespace

void AcquireViaDialog(CTavroView* view)
{
    lsaImported = 0;
    KinitDialogInfo record{};
    if (!underTicketLock(LockFailure::PlainBox, view, [&] { SplitPrincipal(currentPrincipal(), record); }))
        return;
    CompleteDialogRecord(record, KINIT_DIALOG_GET_TICKETS, "Initialize Ticket");
    if (!view) {
        error(tr("There is a problem finding the Tavro Window!"), view);
        return;
    }

    int result = 0;
    QString why;
    {
        HelperReasons reasons;
        CheckTicketLockFree("open a ticket dialog");
        // The library takes its owner window as a QWidget.
        result = pTavro_kinit_dlg_ex(static_cast<QWidget*>(view), &record);
        why = reasons.text();
    }
    if (result == -1) {
        error(tr("There is a problem getting tickets!"), view, why);
        return;
    }
    if (result == 0)
        return;
    if (!underTicketLock(LockFailure::PlainBox, view, restartMonitoring))
        return;
    RenewInProgress = 0;
    NoteUserTicketsChanged();
    sendUpdateDisplay(view);
}

void ImportFromLogonSession(CTavroView* view)
{
    if (!hKrb5Lib)
        return;
    const QByteArray logonCache = logonSessionCacheName(view);
    bool found = false;
    bool replacesOthers = false;
    // The logon session is looked at with the snapshot's context, which the refresh makes when there is none.
    const bool locked = underTicketLock(LockFailure::WarningBox, view, [&] {
        RefreshTicketSnapshot(false);
        const std::optional<QByteArray> logonPrincipal = logonSessionPrincipal(logonCache);
        if (!logonPrincipal)
            return;
        found = true;
        replacesOthers =
            ticketSnapshot.krb5.state != TICKETS_NONE && recordPrincipal(ticketSnapshot.krb5) != *logonPrincipal;
    });
    // A logon session without tickets has nothing to give: no message.
    if (!locked || !found)
        return;
    // The import replaces the default cache in one step, so the old tickets stay should it fail: they are not
    // destroyed beforehand.
    if (replacesOthers && !confirmed(tr("You are about to replace your existing ticket(s)\nwith a ticket imported "
                                        "from the Windows credential cache!"),
                                     view))
        return;

    int result = 0;
    QString why;
    {
        HelperReasons reasons;
        result = pTavro_import();
        why = reasons.text();
    }
    // Nothing was imported: the helper library answers 0 then, and -1 means a failure too.
    if (result == -1 || result == 0) {
        error(tr("There is a problem importing tickets!"), view, why);
        sendUpdateDisplay(view);
        lsaImported = 0;
        return;
    }

    if (!underTicketLock(LockFailure::WarningBox, view, [] {
            ticketSnapshot.krb4.state = TICKETS_VALID;
            ticketSnapshot.krb5.state = TICKETS_VALID;
            restartMonitoring();
        }))
        return;
    // The rebuild refreshes the records from what the cache now holds.
    sendUpdateDisplay(view);

    bool valid = false;
    if (!underTicketLock(LockFailure::WarningBox, view, [&] { valid = ticketSnapshot.krb5.state == TICKETS_VALID; }))
        return;
    if (valid) {
        lsaImported = 1;
        RenewInProgress = 0;
        NoteUserTicketsChanged();
    } else {
        WorkerThreads::start(view, &AcquireViaDialog);
    }
}

bool RenewOrReacquire(CTavroView* view, Requester requester)
{
    if (!hKrb5Lib)
        return false;
    // A failed renewal has its fallbacks; the library's reason goes to the standard error.
    const int renewed = pTavro_renew();
    const QByteArray logonCache = logonSessionCacheName(view);

    bool done = false;
    const bool locked = underTicketLock(LockFailure::WarningBox, view, [&] {
        const int listed = RefreshTicketSnapshot(false);
        if (renewed != 0 && listed == 0 && ticketSnapshot.krb5.state == TICKETS_VALID) {
            restartMonitoring();
            RenewInProgress = 0;
            done = true;
            return;
        }
        const std::optional<QByteArray> logonPrincipal = logonSessionPrincipal(logonCache);
        if (logonPrincipal && *logonPrincipal == recordPrincipal(ticketSnapshot.krb5))
            lsaImported = 1;
    });
    if (!locked)
        return false;
    if (done) {
        // The monitor's own renewals must not start its renewal band afresh: that is what it keeps watch over.
        if (requester == Requester::User)
            NoteUserTicketsChanged();
        sendUpdateDisplay(view);
        return true;
    }
    if (requester == Requester::Monitor && view && tavro::widgetApplication()) {
        QPointer<CTavroView> target(view);
        tavro::onWindowThread([target] {
            if (target)
                target->expiryMonitor().AutoRenewalFailed();
        });
    }
    // RenewInProgress keeps its value: a failed automatic renewal is not tried again every second.
    if (lsaImported.load())
        WorkerThreads::start(view, &ImportFromLogonSession);
    else
        WorkerThreads::start(view, &AcquireViaDialog);
    return false;
}

bool DestroyTickets(CTavroView* view)
{
    bool someTickets = false;
    if (!underTicketLock(LockFailure::Silent, view, [&] {
            someTickets = ticketSnapshot.krb4.state != TICKETS_NONE || ticketSnapshot.krb5.state != TICKETS_NONE;
        }))
        return false;
    bool gone = !someTickets;
    if (someTickets && confirmed(tr("You are about to destroy your ticket(s)!"), view)) {
        // What a failure leaves the rebuild shows: the tree keeps the tickets.
        gone = pTavro_kdestroy() == 0;
        if (view)
            view->resetExpandMemory();
        sendUpdateDisplay(view);
    }
    lsaImported = 0;
    RenewInProgress = 0;
    return gone;
}

void ChangePassword(CTavroView* view)
{
    if (!view) {
        error(tr("There is a problem finding the Tavro Window!"), view);
        return;
    }
    KinitDialogInfo record{};
    if (!underTicketLock(LockFailure::Silent, view, [&] { SplitPrincipal(currentPrincipal(), record); }))
        return;
    CompleteDialogRecord(record, KINIT_DIALOG_CHANGE_PASSWORD, "Change Password");

    int result = 0;
    QString why;
    {
        HelperReasons reasons;
        CheckTicketLockFree("open a ticket dialog");
        result = pTavro_changepwd_dlg_ex(static_cast<QWidget*>(view), &record);
        why = reasons.text();
    }
    if (result == -1)
        error(tr("There is a problem changing password!"), view, why);
}

void SynchronizeTime(CTavroView*)
{
    pTavro_timesync(1);
}

void DestroyTicketsAtExit(CTavroView* view)
{
    if (!view || !pTavro_kdestroy)
        return;
    bool destroy = false;
    if (!underTicketLock(LockFailure::Silent, view, [&] {
            destroy = view->destroyOnExit() &&
                      (ticketSnapshot.krb4.state != TICKETS_NONE || ticketSnapshot.krb5.state != TICKETS_NONE);
        }))
        return;
    if (!destroy)
        return;
    HelperReasons reasons;
    if (pTavro_kdestroy() != 0)
        // The window is going: the box stands alone.
        error(tr("There is a problem destroying tickets!"), nullptr, reasons.text());
}
