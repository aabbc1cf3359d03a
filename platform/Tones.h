// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

/// One tone of an alarm: a sine of `frequencyHz` for `durationMs`.
struct Tone
{
    int frequencyHz = 0;
    int durationMs = 0;

    bool operator==(const Tone&) const = default;
};

/// The sample rate the tones are generated at (mono, signed 16-bit).
inline constexpr int kToneSampleRate = 44100;

/**
 * The samples of `tones` one after the other. Each tone fades in and out over
 * a few milliseconds, so that neither its start nor its end, nor the step
 * from one frequency to the next, clicks.
 */
std::vector<int16_t> toneSamples(const std::vector<Tone>& tones, int sampleRate = kToneSampleRate);

/**
 * The sound server the tones go to, as PulseAudio names servers: PULSE_SERVER
 * when it is set, else the session's socket ($PULSE_RUNTIME_PATH or
 * $XDG_RUNTIME_DIR/pulse, then the system instance's /run/pulse) when one
 * exists. Nothing when there is none: no daemon is ever started for the tones.
 */
std::optional<QString> soundServer();

/**
 * Plays `tones` through the sound server (PulseAudio, or PipeWire's
 * PulseAudio service) and returns when they have been played. Without a
 * server, or when the server refuses, it returns false at once and says
 * nothing: a missing sound is no reason to bother the user.
 */
bool playTones(const std::vector<Tone>& tones);

/**
 * Plays tones on a thread of its own, so that the caller goes on (the expiry
 * monitor shows its warning box meanwhile). A new alarm waits for the one
 * before it. The destructor waits for the tones being played, but not for a
 * sound server that stopped answering.
 */
class TonePlayer
{
public:
    TonePlayer();
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    /// Starts playing `tones` and returns at once.
    void play(std::vector<Tone> tones);
    /// Whether tones are being played.
    bool busy() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tavro
