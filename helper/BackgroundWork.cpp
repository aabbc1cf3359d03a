// SPDX-License-Identifier: GPL-2.0-or-later
#include "helper/BackgroundWork.h"

#include <QCoreApplication>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tavro::helper {

namespace {

struct Counter
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    bool waitsAtExit = false;
};

// Never destroyed: a thread may end after the statics of the process are gone.
Counter& counter()
{
    static Counter* instance = new Counter;
    return *instance;
}

void waitAtExit()
{
    waitForBackgroundRequests();
}

} // namespace

int backgroundRequestsRunning()
{
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.running;
}

void waitForBackgroundRequests()
{
    Counter& c = counter();
    std::unique_lock<std::mutex> lock(c.mutex);
    if (c.running > 0)
        std::fprintf(stderr, "Tavro: waiting for %d Kerberos request(s) to end.\n", c.running);
    c.ended.wait(lock, [&c] { return c.running == 0; });
}

namespace detail {

void startCounted(std::function<void()> body)
{
    Counter& c = counter();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        ++c.running;
        // Run from the application object's destructor, before it is gone.
        if (!c.waitsAtExit && QCoreApplication::instance()) {
            qAddPostRoutine(&waitAtExit);
            c.waitsAtExit = true;
        }
    }
    std::thread([body = std::move(body)]() mutable {
        // The work and all it holds are gone before the thread counts as ended.
        std::move(body)();
        body = nullptr;
        Counter& c = counter();
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            --c.running;
        }
        c.ended.notify_all();
    }).detach();
}

} // namespace detail

} // namespace tavro::helper
