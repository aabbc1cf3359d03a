// SPDX-License-Identifier: GPL-2.0-or-later
// The network watch in a network namespace of the test's own, on a veth pair whose addresses the test adds and
// changes: a new address leads to one attempt after the pause, a changed one that leaves the count alone to none,
// and the stop ends the watch at once, in its wait and in its pause. The pair stays down: no packet goes anywhere.
#include "app/BackgroundAcquisition.h"
#include "tests/kdc/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using tavro::test::PrivateNetwork;
using Clock = std::chrono::steady_clock;

namespace {

// Before any thread starts, so that every thread of the test lives in the namespace.
const bool g_privateNetwork = PrivateNetwork::enter();

struct Attempt
{
    int count;
    Clock::time_point at;
};

class NetworkWatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_privateNetwork) {
            if (::geteuid() != 0)
                GTEST_SKIP() << "a network namespace needs root: " << PrivateNetwork::error().toStdString();
            FAIL() << PrivateNetwork::error().toStdString();
        }
        ASSERT_EQ(PrivateNetwork::ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("tw0"),
                                      QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                                      QStringLiteral("name"), QStringLiteral("tw1")}),
                  QString());
        m_pairMade = true;
    }

    void TearDown() override
    {
        m_stop->stop();
        if (m_thread.joinable())
            m_thread.join();
        // Its addresses go with it; the other end too.
        if (m_pairMade) {
            EXPECT_EQ(PrivateNetwork::ip({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("tw0")}),
                      QString());
        }
    }

    void startWatch(std::chrono::milliseconds pause)
    {
        m_watch = std::make_unique<NetworkWatch>(
            m_stop,
            [this](int count) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_attempts.push_back({count, Clock::now()});
                }
                m_attempted.notify_all();
            },
            pause);
        m_thread = std::thread([this] {
            m_watchThread = static_cast<pid_t>(::syscall(SYS_gettid));
            m_watch->run();
        });
    }

    /// Whether the watch's thread sleeps in one of these system calls, as the kernel tells.
    bool watchSleepsIn(std::initializer_list<long> calls) const
    {
        const pid_t thread = m_watchThread.load();
        if (thread == 0)
            return false;
        QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        bool ok = false;
        const long call = file.readAll().split(' ').value(0).trimmed().toLong(&ok);
        return ok && std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    /// The attempts once there are at least `count`.
    std::vector<Attempt> waitForAttempts(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_attempted.wait(lock, [&] { return m_attempts.size() >= count; });
        return m_attempts;
    }

    std::vector<Attempt> attempts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attempts;
    }

    /// Waits for the watch to get somewhere; the test's own time limit ends a hang.
    template <typename Condition> void waitForWatch(Condition condition)
    {
        while (!condition())
            std::this_thread::yield();
    }

    static QString address(const char* verb, const char* address, const QStringList& more = {})
    {
        return PrivateNetwork::ip(QStringList{QStringLiteral("addr"), QLatin1String(verb), QLatin1String(address),
                                              QStringLiteral("dev"), QStringLiteral("tw0")} +
                                  more);
    }

    std::shared_ptr<tavro::StopSignal> m_stop = std::make_shared<tavro::StopSignal>();
    std::unique_ptr<NetworkWatch> m_watch;
    std::thread m_thread;
    std::atomic<pid_t> m_watchThread{0};
    bool m_pairMade = false;
    std::mutex m_mutex;
    std::condition_variable m_attempted;
    std::vector<Attempt> m_attempts;
};

TEST_F(NetworkWatchTest, ANewAddressLeadsToOneAttemptAfterThePauseAndAChangedOneToNone)
{
    startWatch(kAcquisitionPause);
    // Only the loopback's address so far.
    EXPECT_EQ(m_watch->previousCount(), 1);

    const Clock::time_point added = Clock::now();
    ASSERT_EQ(address("add", "127.1.0.1/32"), QString());
    const std::vector<Attempt> first = waitForAttempts(1);
    EXPECT_EQ(first[0].count, 2);
    EXPECT_GE(first[0].at - added, kAcquisitionPause);

    // The same address with other lifetimes: the kernel tells of a change, the count stays.
    waitForWatch([&] { return m_watch->changesHandled() == 1; });
    ASSERT_EQ(address("change", "127.1.0.1/32",
                      {QStringLiteral("valid_lft"), QStringLiteral("1000"), QStringLiteral("preferred_lft"),
                       QStringLiteral("100")}),
              QString());
    waitForWatch([&] { return m_watch->changesHandled() >= 2; });

    // A second address: had the change led to an attempt, it would come before this one's.
    const Clock::time_point addedAgain = Clock::now();
    ASSERT_EQ(address("add", "127.1.0.2/32"), QString());
    const std::vector<Attempt> all = waitForAttempts(2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].count, 2);
    EXPECT_EQ(all[1].count, 3);
    EXPECT_GE(all[1].at - addedAgain, kAcquisitionPause);
}

TEST_F(NetworkWatchTest, AnAddressRemovedCountsAsAChangeToo)
{
    ASSERT_EQ(address("add", "127.1.0.1/32"), QString());
    startWatch(std::chrono::milliseconds(0));
    EXPECT_EQ(m_watch->previousCount(), 2);

    ASSERT_EQ(address("del", "127.1.0.1/32"), QString());
    EXPECT_EQ(waitForAttempts(1)[0].count, 1);
}

// The poll system call differs between architectures; the C library's poll uses one of the two. A sleep that a
// signal interrupted (the end of an ip child) goes on as restart_syscall.
#ifdef SYS_poll
constexpr std::initializer_list<long> kPollCalls = {SYS_poll, SYS_ppoll, SYS_restart_syscall};
#else
constexpr std::initializer_list<long> kPollCalls = {SYS_ppoll, SYS_restart_syscall};
#endif
constexpr std::initializer_list<long> kTimedWaitCalls = {SYS_futex, SYS_restart_syscall};

TEST_F(NetworkWatchTest, TheStopEndsTheWait)
{
    startWatch(kAcquisitionPause);
    waitForWatch([&] { return m_watch->phase() == NetworkWatch::Phase::Waiting && watchSleepsIn(kPollCalls); });

    m_stop->stop();
    m_thread.join();

    EXPECT_EQ(m_watch->phase(), NetworkWatch::Phase::Ended);
    EXPECT_TRUE(attempts().empty());
}

// A pause of an hour: only the stop can end it before the test's time limit.
TEST_F(NetworkWatchTest, TheStopEndsThePauseWithoutAnAttempt)
{
    startWatch(std::chrono::hours(1));
    ASSERT_EQ(address("add", "127.1.0.1/32"), QString());
    waitForWatch([&] { return m_watch->phase() == NetworkWatch::Phase::Pausing && watchSleepsIn(kTimedWaitCalls); });

    m_stop->stop();
    m_thread.join();

    EXPECT_EQ(m_watch->phase(), NetworkWatch::Phase::Ended);
    EXPECT_TRUE(attempts().empty());
}

} // namespace
