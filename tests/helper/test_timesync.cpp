// SPDX-License-Identifier: GPL-2.0-or-later
// Clock synchronisation against an SNTP responder on loopback. The clock is never set: before anything
// else this process gives up the right to set it, and every test checks that it is gone.
#include "tests/kdc/ScopedEnv.h"

#include "helper/Sntp.h"
#include "helper/TimeSync.h"
#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"

#include "interfaces/TavroHelperApi.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <thread>

using tavro::helper::fromNtpTimestamp;
using tavro::helper::parseTimeHost;
using tavro::helper::toNtpTimestamp;
using tavro::test::ScopedEnv;

namespace {

/// Drops CAP_SYS_TIME from the bounding, effective, permitted and inheritable sets of this thread.
bool dropClockCapability()
{
    // Only a process that may change its capabilities can drop it from the bounding set; one that may not
    // cannot get it back by itself either, so the effective and permitted sets are what counts.
    ::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0);
    // Pid 0 means the calling thread. Version 3 of the interface splits each 64-bit set over two
    // 32-bit words, so the data is an array and not a single struct.
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The macros pick the word and the bit: capability 25 lies in word 0 under the mask 1 << 25.
    const auto index = CAP_TO_INDEX(CAP_SYS_TIME);
    data[index].effective &= ~CAP_TO_MASK(CAP_SYS_TIME);
    data[index].permitted &= ~CAP_TO_MASK(CAP_SYS_TIME);
    data[index].inheritable &= ~CAP_TO_MASK(CAP_SYS_TIME);
    // Writing back the sets read above with one bit cleared leaves the other capabilities alone,
    // and giving one up needs no privilege.
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs before main, and so before any thread exists: every thread after it inherits the reduced sets.
const bool g_clockCapabilityDropped = dropClockCapability();

// Wall clock time in seconds since 1970. At present-day values a double still resolves well under
// a microsecond.
double now()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Writes the value most significant byte first, as NTP fields are sent: 0x0102 gives p[6] = 1 and
// p[7] = 2, with zeros before them.
void put64(unsigned char* p, uint64_t value)
{
    for (int i = 7; i >= 0; --i, value >>= 8)
        p[i] = static_cast<unsigned char>(value);
}

/// An SNTP server on a loopback port that answers with its own clock shifted by a fixed offset.
class SntpResponder
{
public:
    // Silent counts a request but sends nothing back; KissOfDeath answers with a packet that is
    // well formed except for its stratum of 0.
    enum class Behaviour { Answer, Silent, KissOfDeath };

    // A positive offset puts the responder ahead, which makes the local clock look behind. If the
    // socket cannot be set up, no thread starts and the port stays 0.
    SntpResponder(double offset, Behaviour behaviour = Behaviour::Answer) : m_offset(offset), m_behaviour(behaviour)
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, so bind lets the kernel choose a free one and
        // getsockname reads it back.
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SntpResponder()
    {
        // The thread looks at the flag at least about every 100 ms, so the join is short. The
        // socket is closed only after it, while nobody polls it any more.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    int requests() const { return m_requests; }

private:
    void serve()
    {
        // Bounded: a test run never leaves it behind for long.
        for (int round = 0; round < 600 && !m_stop; ++round) {
            // The timeout lets an idle loop notice m_stop; 600 idle rounds of 100 ms end it after
            // about a minute. A received packet uses up a round too.
            pollfd pfd = {m_socket, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            unsigned char packet[48];
            sockaddr_in peer = {};
            socklen_t length = sizeof peer;
            const ssize_t size =
                ::recvfrom(m_socket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&peer), &length);
            // Errors (-1) and datagrams shorter than the 48-byte SNTP header are neither counted
            // nor answered.
            if (size != 48)
                continue;
            // Counted before the behaviour is looked at, so that a test can tell a silent host
            // that was asked from one that was never reached.
            ++m_requests;
            if (m_behaviour == Behaviour::Silent)
                continue;
            unsigned char answer[48] = {};
            // Leap indicator 0, version 4, mode 4 (server): 0 + 32 + 4 = 36.
            answer[0] = (0 << 6) | (4 << 3) | 4;
            // Stratum 0 marks a kiss-o'-death packet, which carries no usable time; 2 is an
            // ordinary secondary server.
            answer[1] = m_behaviour == Behaviour::KissOfDeath ? 0 : 2;
            std::memcpy(answer + 24, packet + 40, 8); // originate: the client's transmit time
            // Receive and transmit time share one stamp, as if answering took no time. By the
            // usual NTP formula the measured offset is then m_offset, give or take the loopback
            // delay.
            const uint64_t stamp = toNtpTimestamp(now() + m_offset);
            put64(answer + 32, stamp);
            put64(answer + 40, stamp);
            ::sendto(m_socket, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&peer), length);
        }
    }

    double m_offset;
    Behaviour m_behaviour;
    int m_socket = -1;
    int m_port = 0;
    // Atomic, like the request count, because the test's thread and the serving thread both use it
    // without a lock.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

class TimeSync : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test calls the
        // synchronisation while the clock could still be set.
        ASSERT_TRUE(g_clockCapabilityDropped);
        ASSERT_FALSE(tavro::helper::maySetClock());
    }
    tavro::RecordingMessageBoxes m_boxes;
};

struct OffsetCase
{
    const char* name;
    // In seconds, relative to the local clock: 42 is reported as 42 seconds behind, -300 as 300
    // seconds ahead.
    double offset;
    const char* text; // %1: the time host
};

class ClockOffsets : public TimeSync, public testing::WithParamInterface<OffsetCase>
{
};

TEST_P(ClockOffsets, AreToldNotSet)
{
    // Built first because its port goes into TIMEHOST, and destroyed last, after the variable has
    // been put back.
    SntpResponder responder(GetParam().offset);
    ScopedEnv host("TIMEHOST", responder.host());
    // The 30 second limit below is under both 42 and 300, so a clock moved by either of those
    // offsets would fail the test; the two small offsets are too short to show there.
    const double before = now();
    EXPECT_EQ(Tavro_timesync(1), 0);
    EXPECT_EQ(m_boxes.texts(), QStringList{QString::fromLatin1(GetParam().text).arg(responder.host())});
    EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Tavro"));
    // Still on its own time: nothing moved the clock by the offset.
    EXPECT_LT(std::fabs(now() - before), 30.0);
}

// 1.4 covers both rounding to whole seconds and the singular "second". With 0 the tiny delay of
// the exchange must still count as being in step.
INSTANTIATE_TEST_SUITE_P(
    TimeSync, ClockOffsets,
    testing::Values(OffsetCase{"Behind", 42, "Your clock is 42 seconds behind the time host %1."},
                    OffsetCase{"Ahead", -300, "Your clock is 300 seconds ahead of the time host %1."},
                    OffsetCase{"OneSecond", 1.4, "Your clock is 1 second behind the time host %1."},
                    OffsetCase{"InStep", 0, "Your clock is in step with the time host %1."}),
    [](const testing::TestParamInfo<OffsetCase>& param) { return std::string(param.param.name); });

TEST_F(TimeSync, TheStoredTimeHostIsAskedWhenTheEnvironmentNamesNone)
{
    SntpResponder responder(42);
    ScopedEnv host("TIMEHOST", QString());
    tavro::RegistryStore store = tavro::RegistryStore::currentUser();
    const QString settings = QStringLiteral("Software\\Vexa\\Tavro32\\Settings");
    ASSERT_TRUE(store.setString(settings, QStringLiteral("TIMEHOST"), responder.host()));
    EXPECT_EQ(Tavro_timesync(1), 0);
    // Removed straight after the call, so that the stored host does not stay behind for other
    // tests.
    store.deleteValue(settings, QStringLiteral("TIMEHOST"));
    // Shows that the time came from the stored host, and that one request was enough.
    EXPECT_EQ(responder.requests(), 1);
    EXPECT_EQ(m_boxes.texts(),
              QStringList{QStringLiteral("Your clock is 42 seconds behind the time host %1.").arg(responder.host())});
}

// Each block ends its responder and restores TIMEHOST before the next begins. The boxes are
// cleared in between, since they are compared from the first entry on.
TEST_F(TimeSync, HostsThatGiveNoTime)
{
    {
        SntpResponder silent(0, SntpResponder::Behaviour::Silent);
        ScopedEnv host("TIMEHOST", silent.host());
        EXPECT_EQ(Tavro_timesync(1), -1);
        EXPECT_EQ(silent.requests(), 1);
        // On an empty list value(0) gives an empty string, so a missing box fails the comparison
        // instead of crashing.
        EXPECT_EQ(m_boxes.texts().value(0), QStringLiteral("The time host %1 did not answer.").arg(silent.host()));
        EXPECT_EQ(m_boxes.shown().value(0).caption, QStringLiteral("Error"));
    }
    m_boxes.clear();
    {
        SntpResponder refusing(0, SntpResponder::Behaviour::KissOfDeath);
        ScopedEnv host("TIMEHOST", refusing.host());
        EXPECT_EQ(Tavro_timesync(1), -1);
        EXPECT_EQ(m_boxes.texts(),
                  QStringList{QStringLiteral("The time host %1 did not give a usable time.").arg(refusing.host())});
    }
    m_boxes.clear();
    {
        // 99999 is above the highest port, 65535, so the text itself is refused and no responder
        // is needed.
        ScopedEnv host("TIMEHOST", QStringLiteral("127.0.0.1:99999"));
        EXPECT_EQ(Tavro_timesync(1), -1);
        EXPECT_EQ(m_boxes.texts(), QStringList{QStringLiteral("The time host \"127.0.0.1:99999\" is not a valid host "
                                                              "name.")});
    }
}

// The same 42 seconds that bring up a box with argument 1 must bring up none with 0, while the
// result is still 0.
TEST_F(TimeSync, QuietWhenNotInteractive)
{
    SntpResponder responder(42);
    ScopedEnv host("TIMEHOST", responder.host());
    EXPECT_EQ(Tavro_timesync(0), 0);
    EXPECT_TRUE(m_boxes.texts().isEmpty());
}

struct HostCase
{
    const char* text;
    bool valid;
    // Host and port are compared only for valid texts; the invalid cases leave them empty.
    const char* host;
    const char* port;
};

class TimeHostTexts : public testing::TestWithParam<HostCase>
{
};

TEST_P(TimeHostTexts, Parse)
{
    const auto parsed = parseTimeHost(GetParam().text);
    // Fatal on a mismatch. The check below is still needed, because an expected rejection passes
    // here with no value to look into.
    ASSERT_EQ(parsed.has_value(), GetParam().valid) << GetParam().text;
    if (parsed) {
        EXPECT_EQ(parsed->host, GetParam().host);
        EXPECT_EQ(parsed->port, GetParam().port);
    }
}

// Without a port, 123 is used. Brackets separate the colons of an IPv6 address from the port, and
// a bare address such as fe80::1 is taken whole. An empty host, an empty or zero port and trailing
// characters are refused.
INSTANTIATE_TEST_SUITE_P(TimeSync, TimeHostTexts,
                         testing::Values(HostCase{"time", true, "time", "123"},
                                         HostCase{" clock.example.test:1123 ", true, "clock.example.test", "1123"},
                                         HostCase{"[::1]:1123", true, "::1", "1123"},
                                         HostCase{"fe80::1", true, "fe80::1", "123"},
                                         HostCase{"[::1]", true, "::1", "123"}, HostCase{"", false, "", ""},
                                         HostCase{"host:", false, "", ""}, HostCase{":123", false, "", ""},
                                         HostCase{"host:0", false, "", ""}, HostCase{"host:12ab", false, "", ""},
                                         HostCase{"[::1]x", false, "", ""}));

TEST(NtpTimestamps, RoundTripAcrossTheEras)
{
    // NTP seconds count from 1900 in 32 bits, 2208988800 ahead of Unix time, and wrap at Unix time
    // 2085978496. The third value therefore has a seconds field of 0, and the conversion back must
    // place it in 2036, not 1900.
    for (double t : {0.0, 1797844502.25, 2085978496.5 /* 2036-02-07, era 1 */, 2200000000.75})
        EXPECT_NEAR(fromNtpTimestamp(toNtpTimestamp(t)), t, 1e-6) << t;
}

} // namespace
