// SPDX-License-Identifier: GPL-2.0-or-later
// The alarm's tones: the samples they are made of, and the silence where no sound server runs.
#include "tests/kdc/ScopedEnv.h"

#include "platform/Tones.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

using tavro::Tone;
using tavro::test::ScopedEnv;

namespace {

// Each entry is a frequency in hertz and a length in milliseconds. The three lengths must stay
// equal at 200, because the sample test finds each tone by one fixed stride.
const std::vector<Tone> kAlarm = {{2000, 200}, {200, 200}, {700, 200}};
constexpr int kRate = tavro::kToneSampleRate;
// 200 ms is a fifth of a second, hence a fifth of the sample rate.
constexpr int kToneLength = kRate / 5;

// Counts sign changes between neighbouring samples. Zero counts as positive, so a sample of
// exactly zero on the way through adds no second crossing: 5, 0, -5 gives one, and 5, 0, 5 gives
// none.
int zeroCrossings(const int16_t* samples, int count)
{
    int crossings = 0;
    for (int i = 1; i < count; ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    return crossings;
}

TEST(Tones, EachToneHasItsFrequencyAndLengthAndFadesInAndOut)
{
    const std::vector<int16_t> samples = tavro::toneSamples(kAlarm, kRate);
    // Must stop the test on a mismatch, as the loop below reads through raw pointers up to this
    // length.
    ASSERT_EQ(samples.size(), size_t(3 * kToneLength));
    for (int tone = 0; tone < 3; ++tone) {
        SCOPED_TRACE(kAlarm[size_t(tone)].frequencyHz);
        const int16_t* start = samples.data() + tone * kToneLength;
        // Two crossings per period, give or take the one at either end.
        const int periods = kAlarm[size_t(tone)].frequencyHz / 5;
        // In 200 ms the 2000 Hz tone has 400 periods and so about 800 crossings; the 700 Hz tone
        // has 140 and about 280.
        EXPECT_NEAR(zeroCrossings(start, kToneLength), 2 * periods, 2);
        // Silent at both ends, so that neither the tone's start nor the step to the next one clicks.
        EXPECT_EQ(start[0], 0);
        EXPECT_EQ(start[kToneLength - 1], 0);
        int loudest = 0;
        int loudestAtStart = 0;
        for (int i = 0; i < kToneLength; ++i) {
            loudest = std::max(loudest, std::abs(int(start[i])));
            if (i < kRate / 1000)
                loudestAtStart = std::max(loudestAtStart, std::abs(int(start[i])));
        }
        // 8192 is a quarter of the 16-bit full scale of 32768.
        EXPECT_NEAR(loudest, 8192, 100);
        // Without a fade even the 200 Hz tone would be at about 95% of its peak within the first
        // millisecond, a fifth of its period.
        EXPECT_LT(loudestAtStart, loudest / 5) << "the first millisecond is still fading in";
    }
}

/// A socket in the place of a sound server that has gone: bound, but nobody listens.
class DeadServerSocket
{
public:
    // bind() creates the socket file, but without listen() a connection to it is refused. The
    // directory must already exist. A constructor cannot use ASSERT, so the caller checks bound().
    explicit DeadServerSocket(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~DeadServerSocket() { ::close(m_fd); }
    bool bound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

class TonesWithoutServer : public testing::Test
{
protected:
    // Must be declared before m_runtimeDirectory, whose initialiser reads its path. Destruction
    // runs in reverse, so the directory outlasts that setting.
    QTemporaryDir m_runtime;
    ScopedEnv m_server{"PULSE_SERVER", QString()};
    ScopedEnv m_runtimePath{"PULSE_RUNTIME_PATH", QString()};
    ScopedEnv m_runtimeDirectory{"XDG_RUNTIME_DIR", m_runtime.path()};
};

TEST_F(TonesWithoutServer, NoServerMeansSilenceAndNoDaemon)
{
    if (QFile::exists(QStringLiteral("/run/pulse/native")))
        GTEST_SKIP() << "a system-wide sound server runs on this machine";
    EXPECT_EQ(tavro::soundServer(), std::nullopt);
    EXPECT_FALSE(tavro::playTones(kAlarm));
    // Nothing was started in the server's place.
    EXPECT_FALSE(QFile::exists(m_runtime.filePath(QStringLiteral("pulse/native"))));
}

TEST_F(TonesWithoutServer, AServerThatHasGoneRefusesQuietly)
{
    ASSERT_TRUE(QDir(m_runtime.path()).mkdir(QStringLiteral("pulse")));
    const QString socket = m_runtime.filePath(QStringLiteral("pulse/native"));
    DeadServerSocket dead(socket);
    ASSERT_TRUE(dead.bound());
    // The socket file is enough for soundServer() to name it; only playing finds that nobody
    // answers.
    EXPECT_EQ(tavro::soundServer(), QStringLiteral("unix:") + socket);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tavro::playTones(kAlarm));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TonesWithoutServer, NamedServerComesFirst)
{
    ScopedEnv named("PULSE_SERVER", QStringLiteral("unix:/nonexistent/pulse/native"));
    // The named address comes back unchanged, although nothing exists at that path.
    EXPECT_EQ(tavro::soundServer(), QStringLiteral("unix:/nonexistent/pulse/native"));
    EXPECT_FALSE(tavro::playTones(kAlarm));
}

TEST_F(TonesWithoutServer, PlayerPlaysOnItsOwnThreadAndEnds)
{
    tavro::TonePlayer player;
    player.play(kAlarm);
    // The second call may arrive while the first is still being handled. The test passes once
    // busy() turns false and the player has been destroyed.
    player.play(kAlarm);
    while (player.busy())
        QThread::msleep(1);
}

} // namespace
