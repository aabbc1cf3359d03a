// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "helper/BackgroundWork.h"
#include "helper/Defaults.h"
#include "helper/Secret.h"

#include <QString>

#include <krb5/krb5.h>

#include <cstdint>
#include <functional>
#include <mutex>

namespace tavro::helper {

/// What a ticket request asks for.
struct TicketOptions
{
    uint32_t lifetimeMinutes = 600;
    uint32_t renewMinutes = 10080;
    /// The lifetimes allowed: the request asks for the two above moved into these.
    MinuteRange lifetimeRange{5, 1440};
    MinuteRange renewRange{600, 43200};
    bool forwardable = true;
    bool proxiable = false;
    bool renewable = true;
    bool noAddresses = true;
    /// An extra IPv4 address (host order) for the address list, 0 for none.
    uint32_t publicIp = 0;
};

/// The options of the stored defaults (with the environment's overrides).
TicketOptions defaultTicketOptions();

/**
 * The link between a dialog and the request it started on a worker thread.
 * The dialog may give up on the request (Cancel) while the worker waits for
 * the KDC; the worker then must not store what it gets. Once the store has
 * begun it is too late to give up, so a request is either abandoned or
 * stored, never both; and giving up never waits for a store, which may wait
 * for the cache's lock.
 */
class RequestControl
{
public:
    /// Gives up; false when it is too late because the result is being stored or is stored.
    bool abandon();
    bool abandoned() const;
    /// Runs the store step unless the request was abandoned; its result, or false when abandoned.
    bool commit(const std::function<bool()>& store);

private:
    mutable std::mutex m_mutex;
    bool m_abandoned = false;
    bool m_committing = false;
    bool m_committed = false;
};

/// Answers further questions the KDC asks during a request (one-time codes, a new password).
class Prompter
{
public:
    virtual ~Prompter() = default;
    /// Fills the replies of the prompts; 0, or KRB5_LIBOS_PWDINTR when the user declines.
    virtual krb5_error_code prompt(krb5_context context, const char* name, const char* banner, int count,
                                   krb5_prompt prompts[]) = 0;
};

/// The krb5_prompter_fct that forwards to a Prompter passed as its data.
krb5_error_code KRB5_CALLCONV forwardPrompts(krb5_context context, void* data, const char* name, const char* banner,
                                             int count, krb5_prompt prompts[]);

struct RequestOutcome
{
    krb5_error_code code = 0;
    /// The library's message for code, or the password service's answer.
    QString message;
    /// The client principal as the request saw it.
    QString principal;
    /// Set when the tickets went into the default cache / the password was changed.
    bool done = false;
    /// The password service's result code (0 accepted) when it answered.
    int serviceResult = -1;
};

/**
 * Gets initial tickets with a password and stores them in the default
 * cache. Blocks on the network: call it on a worker thread. The password is
 * wiped before it returns.
 */
RequestOutcome requestTickets(const QString& principal, Secret password, const TicketOptions& options,
                              Prompter* prompter, RequestControl* control);

/**
 * Changes a password through the KDC's password service: a kadmin/changepw
 * ticket with the old password, then the change. Blocks on the network.
 * Both passwords are wiped before it returns.
 */
RequestOutcome requestPasswordChange(const QString& principal, Secret oldPassword, Secret newPassword,
                                     Prompter* prompter);

} // namespace tavro::helper
