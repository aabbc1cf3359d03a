// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavro {

/**
 * A stop that one thread sets, once and for good, and that ends the waits of
 * others at once: a pause (waitFor) and a poll on descriptor(), which reads
 * as readable from the stop on.
 */
class StopSignal
{
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    /// Sets the stop; callable from any thread, any number of times.
    void stop();
    bool stopped() const { return m_stopped.load(); }

    /// Waits until the stop or for `time`, whichever comes first. True when stopped.
    bool waitFor(std::chrono::milliseconds time) const;

    /// A descriptor to poll for reading beside others: readable once stopped. -1 when none could be made.
    int descriptor() const { return m_descriptor; }
    /// Why the descriptor could not be made; empty when it exists.
    const char* descriptorError() const { return m_descriptorError; }

private:
    std::atomic<bool> m_stopped{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_descriptor = -1;
    const char* m_descriptorError = "";
};

} // namespace tavro
