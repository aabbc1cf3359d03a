// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "interfaces/TicketTypes.h"

#include <krb5/krb5.h>
#include <profile.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

/// Text of the error raised when the ticket lock cannot be taken.
inline constexpr const char* kTicketLockError = "Unable to lock ticketinfo";

class TicketLockError : public std::runtime_error
{
public:
    TicketLockError() : std::runtime_error(kTicketLockError) {}
};

/**
 * The one lock over the ticket records. Periodic users on the window thread
 * wait at most 100 ms and skip their turn; everyone else waits without limit.
 * A holder never waits for a dialog, a message box or the window thread.
 *
 * The lock knows its owner, so that a holder that breaks these rules is
 * caught where it does (see CheckTicketLockFree), and so is a thread that
 * takes it twice or releases it without holding it.
 */
class TicketLock
{
public:
    static constexpr std::chrono::milliseconds kPeriodicWait{100};

    /// Waits without limit.
    void acquire();
    /// Waits at most `wait`; false when the lock was not taken.
    bool tryAcquire(std::chrono::milliseconds wait);
    void release();
    /// Whether the calling thread holds the lock.
    bool heldByCurrentThread() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::thread::id m_owner;
};

/// Holds the ticket lock for a scope. Throws TicketLockError when a limited wait runs out.
class TicketLocker
{
public:
    explicit TicketLocker(TicketLock& lock, std::optional<std::chrono::milliseconds> wait = std::nullopt);
    ~TicketLocker() { unlock(); }
    TicketLocker(const TicketLocker&) = delete;
    TicketLocker& operator=(const TicketLocker&) = delete;

    /// Releases early, before a dialog or a message box; the destructor then does nothing.
    void unlock();

private:
    TicketLock& m_lock;
    bool m_held = false;
};

struct TicketSnapshot
{
    TicketLock lock;
    TicketInfo krb4;
    TicketInfo krb5;
};

/// The process-wide ticket records, zero until the first refresh.
extern TicketSnapshot ticketSnapshot;
/// The Kerberos 5 context the helper library creates on the first listing; freed at exit.
extern krb5_context krb5Context;
/// The open Kerberos 5 configuration shared by the configuration users; null until one opens it.
extern profile_t profileHandle;
/// Set when the tickets came from the logon session, so that renewal re-imports them.
extern std::atomic<int> lsaImported;
/// Result of the latest UpdateTicketTime, of whichever record.
extern std::atomic<int32_t> secondsLeft;

/**
 * Stops a thread that holds the ticket lock from waiting for the window
 * thread (`what` says for what: a dialog, a message box, ...). In builds with
 * thread checks (debug and test builds) such a wait ends the program with a
 * report; otherwise it is reported once on standard error.
 */
void CheckTicketLockFree(const char* what);

/// Makes every message box of the platform layer run CheckTicketLockFree first.
void InstallTicketLockCheck();

/// Zeroes both records (the lock is untouched).
void ClearTicketSnapshot();

/// The record's principal ("user@REALM"); its field need not end in a NUL.
QString PrincipalOf(const TicketInfo& record);

/// Counts the record's remaining life into secondsLeft and marks it expired when nothing is left.
void UpdateTicketTime(TicketInfo& record, int64_t now);
void UpdateTicketTime(TicketInfo& record);

/// Refreshes the Kerberos 5 record (and the Kerberos 4 one when asked) through the helper library.
/// The caller holds the ticket lock. Returns the Kerberos 5 listing's result.
int RefreshTicketSnapshot(bool withKrb4 = true);
