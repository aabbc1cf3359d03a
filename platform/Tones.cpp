// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/Tones.h"

#include <QFile>

#include <pulse/simple.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numbers>
#include <thread>

namespace tavro {

namespace {

/// Loud enough to be heard over a room, soft enough not to startle: a quarter of full scale.
constexpr double kAmplitude = 0.25 * 32767.0;
/// Long enough to take the click out of a start or an end, short enough not to blur a 200 ms tone.
constexpr int kFadeMs = 5;
/// How long the destructor of a player waits for its thread before it leaves it to end on its own.
constexpr std::chrono::seconds kShutdownWait{2};

bool isSocket(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

std::vector<int16_t> toneSamples(const std::vector<Tone>& tones, int sampleRate)
{
    std::vector<int16_t> samples;
    for (const Tone& tone : tones) {
        const int count = static_cast<int>(int64_t(sampleRate) * std::max(0, tone.durationMs) / 1000);
        const int fade = std::min(count / 2, sampleRate * kFadeMs / 1000);
        const double step = 2.0 * std::numbers::pi * tone.frequencyHz / sampleRate;
        samples.reserve(samples.size() + size_t(count));
        for (int i = 0; i < count; ++i) {
            // A raised-cosine edge at both ends: the envelope and its slope start and end at zero.
            double envelope = 1.0;
            const int edge = std::min(i, count - 1 - i);
            if (edge < fade)
                envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade);
            samples.push_back(static_cast<int16_t>(std::lround(kAmplitude * envelope * std::sin(step * i))));
        }
    }
    return samples;
}

std::optional<QString> soundServer()
{
    const QString named = qEnvironmentVariable("PULSE_SERVER");
    if (!named.isEmpty())
        return named;
    // The places PulseAudio's own clients look for a local server. Naming the server keeps the library from
    // starting a daemon of its own when none runs.
    QStringList directories;
    if (qEnvironmentVariableIsSet("PULSE_RUNTIME_PATH"))
        directories << qEnvironmentVariable("PULSE_RUNTIME_PATH");
    else if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        directories << qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse");
    directories << QStringLiteral("/run/pulse");
    for (const QString& directory : directories) {
        const QString socket = directory + QStringLiteral("/native");
        if (isSocket(socket))
            return QStringLiteral("unix:") + socket;
    }
    return std::nullopt;
}

bool playTones(const std::vector<Tone>& tones)
{
    const std::optional<QString> server = soundServer();
    if (!server)
        return false;
    const std::vector<int16_t> samples = toneSamples(tones);
    if (samples.empty())
        return true;
    const pa_sample_spec spec = {PA_SAMPLE_S16NE, uint32_t(kToneSampleRate), 1};
    int error = 0;
    pa_simple* stream = pa_simple_new(QFile::encodeName(*server).constData(), "Tavro", PA_STREAM_PLAYBACK, nullptr,
                                      "Expiry alarm", &spec, nullptr, nullptr, &error);
    if (!stream)
        return false;
    const bool played = pa_simple_write(stream, samples.data(), samples.size() * sizeof(int16_t), &error) == 0 &&
                        pa_simple_drain(stream, &error) == 0;
    pa_simple_free(stream);
    return played;
}

struct TonePlayer::State
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<Tone>> queue;
    bool playing = false;
    bool stopping = false;
};

TonePlayer::TonePlayer() : m_state(std::make_shared<State>()) {}

TonePlayer::~TonePlayer()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->stopping = true;
    m_state->queue.clear();
    m_state->changed.notify_all();
    // The thread holds the state too: should the server hang, the thread ends on its own whenever it can.
    m_state->changed.wait_for(lock, kShutdownWait, [this] { return !m_state->playing; });
}

void TonePlayer::play(std::vector<Tone> tones)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->stopping)
        return;
    const bool start = m_state->queue.empty() && !m_state->playing;
    m_state->queue.push_back(std::move(tones));
    if (!start)
        return;
    m_state->playing = true;
    std::thread([state = m_state] {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->queue.empty() && !state->stopping) {
            const std::vector<Tone> next = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            playTones(next);
            lock.lock();
        }
        state->playing = false;
        state->changed.notify_all();
    }).detach();
}

bool TonePlayer::busy() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->playing;
}

} // namespace tavro
