// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/StopSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tavro {

// Sets a flag once and wakes two kinds of waiter: waitFor() through a condition variable, poll()
// through an eventfd that becomes readable.
StopSignal::StopSignal()
{
    m_descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_descriptor < 0)
        m_descriptorError = std::strerror(errno);
}

StopSignal::~StopSignal()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void StopSignal::stop()
{
    {
        // Changing the flag under the waiters' mutex keeps a waiter from testing it, missing the
        // notification and sleeping its full time.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped.exchange(true))
            return;
    }
    m_changed.notify_all();
    // Nobody ever reads the counter back, so the descriptor stays readable from now on.
    if (m_descriptor >= 0) {
        const uint64_t one = 1;
        // A signal can interrupt the write before the counter changes, so EINTR repeats it.
        while (::write(m_descriptor, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

bool StopSignal::waitFor(std::chrono::milliseconds time) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, time, [this] { return m_stopped.load(); });
}

} // namespace tavro
