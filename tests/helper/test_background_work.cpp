// SPDX-License-Identifier: GPL-2.0-or-later
// Requests run on threads of their own: none of them outlives the application object.
#include "helper/BackgroundWork.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

TEST(BackgroundWork, TheApplicationWaitsForARequestThatIsStillRunning)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> finished{false};
    QFuture<int> future = tavro::helper::runInBackground([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return released; });
        finished = true;
        return 1;
    });
    auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
    };

    // The wait tells the user on standard error why the program has not ended yet; the request is let go
    // once that has been said, so the application can only be gone before it ends if nothing waited.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[1]);
    std::string said;
    std::thread listener([&] {
        char buffer[256];
        ssize_t count;
        while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
            said.append(buffer, static_cast<size_t>(count));
            if (said.find("waiting for 1 Kerberos request(s) to end") != std::string::npos)
                release();
        }
    });

    delete app;
    const bool endedFirst = finished.load();
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    listener.join();
    release();
    EXPECT_TRUE(endedFirst) << "the application object went away while a request still ran";
    EXPECT_NE(said.find("Tavro: waiting for 1 Kerberos request(s) to end."), std::string::npos) << said;
    while (tavro::helper::backgroundRequestsRunning() > 0)
        std::this_thread::yield();
}

} // namespace
