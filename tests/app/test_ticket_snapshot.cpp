// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/TicketSnapshot.h"
#include "platform/MessageBox.h"
#include "platform/ThreadChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Checks how the shared ticket records are cleared, how the time left and the state follow from a
// ticket's issue time and lifetime, and how the lock around them treats threads. The records and
// the seconds left are globals, so tests put stale values in them first to prove that they are
// overwritten. The lock tests work on locks of their own, except where the check on waiting for
// the window thread needs the shared one. What must stop the program runs as a death test in a
// child process.
TicketInfo record(int32_t state, int32_t issue, int32_t lifetime)
{
    TicketInfo info{};
    std::strcpy(info.principal, "user@TAVRO.TEST");
    info.state = state;
    info.issue_time = issue;
    info.lifetime = lifetime;
    return info;
}

TEST(TicketSnapshot, RecordsStartZero)
{
    ticketSnapshot.krb5.state = TICKETS_VALID;
    std::strcpy(ticketSnapshot.krb4.principal, "old@R");
    ClearTicketSnapshot();
    const TicketInfo zero{};
    // Comparing the bytes of the whole record also covers fields that are added to it later.
    EXPECT_EQ(std::memcmp(&ticketSnapshot.krb4, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&ticketSnapshot.krb5, &zero, sizeof zero), 0);
}

struct TimeCase
{
    int32_t state;
    int32_t issueOffset; // relative to now
    int32_t lifetime;
    int32_t secondsLeft;
    int32_t stateAfter;
};

class UpdateTicketTimeTest : public testing::TestWithParam<TimeCase>
{
};

TEST_P(UpdateTicketTimeTest, CountsDownAndExpires)
{
    const TimeCase& c = GetParam();
    // A little below the largest 32-bit value, 2147483647, so the cast of now plus a small offset
    // loses nothing.
    const int64_t now = 1'800'000'000;
    TicketInfo info = record(c.state, static_cast<int32_t>(now + c.issueOffset), c.lifetime);
    // A leftover value: the cases that expect 0 show that it is overwritten, not just left alone.
    secondsLeft = 12345;
    UpdateTicketTime(info, now);
    EXPECT_EQ(secondsLeft.load(), c.secondsLeft);
    EXPECT_EQ(info.state, c.stateAfter);
}

// The seconds left are issue offset plus lifetime: -3600 + 36000 = 32400 stays valid, and -100 +
// 101 = 1 is not expired yet. A negative result is kept, not raised to zero: -7200 + 3600 = -3600.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateTicketTimeTest,
                         testing::Values(
                             // Issued an hour ago for an hour: nothing left, expired.
                             TimeCase{TICKETS_VALID, -3600, 3600, 0, TICKETS_EXPIRED},
                             TimeCase{TICKETS_VALID, -3600, 36000, 32400, TICKETS_VALID},
                             TimeCase{TICKETS_EXPIRING, -100, 101, 1, TICKETS_EXPIRING},
                             TimeCase{TICKETS_VALID, -7200, 3600, -3600, TICKETS_EXPIRED},
                             // No tickets: stale times do not count.
                             TimeCase{TICKETS_NONE, -100, 36000, 0, TICKETS_NONE}));

TEST(TicketLock, LimitedWaitGivesUpWhileAnotherThreadHoldsTheLock)
{
    TicketLock lock;
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        TicketLocker locker(lock);
        // Set only once the lock is taken, so the main thread cannot try its limited wait too
        // early and win the lock.
        held = true;
        while (!done)
            std::this_thread::yield();
    });
    while (!held)
        std::this_thread::yield();

    try {
        TicketLocker locker(lock, TicketLock::kPeriodicWait);
        // A failure that does not leave the test: the holder must still be told to stop and be
        // joined, because destroying a running std::thread ends the process.
        ADD_FAILURE() << "the lock was taken while another thread held it";
    } catch (const TicketLockError& error) {
        EXPECT_STREQ(error.what(), "Unable to lock ticketinfo");
    }
    done = true;
    // The holder's locker releases the lock before its thread ends, so after the join the lock is
    // free for certain.
    holder.join();

    // Free again: a limited wait takes it, and an early unlock leaves nothing for the destructor.
    TicketLocker locker(lock, TicketLock::kPeriodicWait);
    locker.unlock();
    // Succeeds without waiting only if unlock() really gave the lock up. The release that follows
    // is the last one allowed: the locker's destructor must not add another, since releasing a
    // lock that is not held stops the program.
    EXPECT_TRUE(lock.tryAcquire(std::chrono::milliseconds(0)));
    lock.release();
}

} // namespace

namespace {

TEST(TicketLock, KnowsWhichThreadHoldsIt)
{
    TicketLock lock;
    EXPECT_FALSE(lock.heldByCurrentThread());
    lock.acquire();
    EXPECT_TRUE(lock.heldByCurrentThread());
    // Starts as true, so the expectation fails if the other thread does not write its answer.
    bool elsewhere = true;
    std::thread([&] { elsewhere = lock.heldByCurrentThread(); }).join();
    EXPECT_FALSE(elsewhere);
    lock.release();
    EXPECT_FALSE(lock.heldByCurrentThread());
}

// A holder that waits for the window thread can deadlock with it: the build with thread checks stops there.
TEST(TicketLockDeathTest, AHolderMayNotWaitForTheWindowThread)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement, so it does not inherit a process forked in the middle of other threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    InstallTicketLockCheck();
    // The locker is made inside the statement, so only the child ever holds the shared lock and
    // the calls further down still find it free.
    EXPECT_DEATH(
        {
            TicketLocker locker(ticketSnapshot.lock);
            tavro::showMessage(QStringLiteral("text"), QStringLiteral("Tavro"));
        },
        "must not show a message box");
    EXPECT_DEATH(
        {
            TicketLocker locker(ticketSnapshot.lock);
            CheckTicketLockFree("open a ticket dialog");
        },
        "must not open a ticket dialog");
    // Without the lock nothing stops.
    CheckTicketLockFree("open a ticket dialog");
    // Takes the check out again, so that later tests in this process do not run under it.
    tavro::setWindowThreadCheck(nullptr);
}

TEST(TicketLockDeathTest, OnlyTheHolderReleases)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The thread that took the lock has ended by the time of the release, but the lock still
    // counts as its own: the main thread may not give it back.
    EXPECT_DEATH(
        {
            TicketLock lock;
            std::thread([&] { lock.acquire(); }).join();
            lock.release();
        },
        "released by a thread that does not hold it");
    // The lock is not recursive. A second acquire by its holder could only wait for itself, so it
    // stops with a message.
    EXPECT_DEATH(
        {
            TicketLock lock;
            lock.acquire();
            lock.acquire();
        },
        "taken twice");
}

} // namespace
