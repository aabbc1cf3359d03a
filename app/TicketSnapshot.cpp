// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/TicketSnapshot.h"

#include "app/LibraryBinding.h"
#include "platform/ThreadChecks.h"

#include <QtGlobal>

#include <cstring>
#include <ctime>
#include <string>

// Keeps the process-wide ticket records and the lock that guards them, built from a mutex, a
// condition variable and the owner's thread id. The mutex is held just while the owner is looked
// at or changed, not for as long as the ticket lock is held, so other threads can still ask about
// ownership. TicketLocker ties the lock to a scope; refreshing and time updates do not take it
// themselves.
TicketSnapshot ticketSnapshot{};
krb5_context krb5Context = nullptr;
profile_t profileHandle = nullptr;
std::atomic<int> lsaImported{0};
std::atomic<int32_t> secondsLeft{0};

using tavro::threadRuleBroken;

void TicketLock::acquire()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Checked before waiting, since a thread that already owns the lock would wait for itself
    // forever.
    if (m_owner == std::this_thread::get_id())
        threadRuleBroken("the ticket lock is taken twice by the same thread");
    // A default thread id means the lock is free. The condition is tested again after each
    // wake-up, so a spurious one, or another thread getting in first, sends this one back to
    // waiting.
    m_released.wait(lock, [this] { return m_owner == std::thread::id(); });
    m_owner = std::this_thread::get_id();
}

bool TicketLock::tryAcquire(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_owner == std::this_thread::get_id())
        threadRuleBroken("the ticket lock is taken twice by the same thread");
    // On timeout the condition is tested once more, so a lock freed at the last moment still
    // counts as taken; on false the owner is unchanged.
    if (!m_released.wait_for(lock, wait, [this] { return m_owner == std::thread::id(); }))
        return false;
    m_owner = std::this_thread::get_id();
    return true;
}

void TicketLock::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_owner != std::this_thread::get_id()) {
            threadRuleBroken("the ticket lock is released by a thread that does not hold it");
            return;
        }
        m_owner = std::thread::id();
    }
    // Notified after the mutex is let go, so the woken thread does not block on it at once. One is
    // enough, as a single waiter can take the lock.
    m_released.notify_one();
}

bool TicketLock::heldByCurrentThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_owner == std::this_thread::get_id();
}

void CheckTicketLockFree(const char* what)
{
    if (!ticketSnapshot.lock.heldByCurrentThread())
        return;
    const std::string rule = std::string("a holder of the ticket lock must not ") + what +
                             " (the window thread may be waiting for the lock)";
    threadRuleBroken(rule.c_str());
}

void InstallTicketLockCheck()
{
    tavro::setWindowThreadCheck(&CheckTicketLockFree);
}

TicketLocker::TicketLocker(TicketLock& lock, std::optional<std::chrono::milliseconds> wait) : m_lock(lock)
{
    if (!wait) {
        m_lock.acquire();
    } else if (!m_lock.tryAcquire(*wait)) {
        // A constructor that throws runs no destructor, so a lock that was not taken is not
        // released.
        throw TicketLockError();
    }
    m_held = true;
}

void TicketLocker::unlock()
{
    if (m_held) {
        m_held = false;
        m_lock.release();
    }
}

void ClearTicketSnapshot()
{
    // The records are zeroed one by one because the structure also contains the lock, whose bytes
    // must not be overwritten.
    std::memset(&ticketSnapshot.krb4, 0, sizeof ticketSnapshot.krb4);
    std::memset(&ticketSnapshot.krb5, 0, sizeof ticketSnapshot.krb5);
}

void UpdateTicketTime(TicketInfo& record, int64_t now)
{
    if (record.state == TICKETS_NONE) {
        secondsLeft = 0;
        return;
    }
    // The records hold 32-bit times; the arithmetic wraps the same way.
    const auto left = static_cast<int32_t>(static_cast<uint32_t>(record.issue_time) +
                                           static_cast<uint32_t>(record.lifetime) - static_cast<uint32_t>(now));
    // Issued at 1000 with a lifetime of 600, a record has 100 seconds left at 1500; at 1600 it has
    // 0 and becomes expired.
    secondsLeft = left;
    if (left <= 0)
        record.state = TICKETS_EXPIRED;
}

QString PrincipalOf(const TicketInfo& record)
{
    return QString::fromUtf8(record.principal, qsizetype(::strnlen(record.principal, sizeof record.principal)));
}

void UpdateTicketTime(TicketInfo& record)
{
    UpdateTicketTime(record, static_cast<int64_t>(std::time(nullptr)));
}

int RefreshTicketSnapshot(bool withKrb4)
{
    TicketList* list = nullptr;
    const int result = pnot_an_API_TavroKRB5GetTickets(&ticketSnapshot.krb5, &list, &krb5Context);
    // Just the summary record is wanted, so the list is freed at once and its pointer serves again
    // for the second listing.
    pnot_an_API_TavroFreeTicketList(&list);
    if (withKrb4) {
        // This result is dropped, so a Kerberos 4 failure does not show in the return value.
        pnot_an_API_TavroKRB4GetTickets(&ticketSnapshot.krb4, &list);
        pnot_an_API_TavroFreeTicketList(&list);
    }
    return result;
}
