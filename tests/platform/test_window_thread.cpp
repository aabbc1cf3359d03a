// SPDX-License-Identifier: GPL-2.0-or-later
// Calls onto the window thread from a worker: run there with their result, or given up on when the window
// thread drops them unrun, as it does with everything still queued when the application goes away.
#include "platform/WindowThread.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <thread>

namespace {

QApplication* application()
{
    static int argc = 1;
    static char name[] = "tavro-window-thread-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

TEST(WindowThread, AWorkerGetsTheResultOfItsCall)
{
    QApplication* app = application();
    std::atomic<bool> done{false};
    std::atomic<bool> ranOnWindowThread{false};
    int result = 0;
    std::thread worker([&] {
        result = tavro::onWindowThread([&] {
            ranOnWindowThread = QThread::currentThread() == app->thread();
            return 42;
        });
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(ranOnWindowThread);
}

// A worker must not wait for ever for a call that will never run.
TEST(WindowThread, ACallDroppedUnrunEndsTheWait)
{
    QApplication* app = application();
    std::atomic<bool> ran{false};
    std::atomic<bool> done{false};
    int result = -1;
    std::thread worker([&] {
        result = tavro::onWindowThread([&] {
            ran = true;
            return 42;
        });
        done = true;
    });
    // Whatever the worker has queued so far goes unrun; the event loop never runs here.
    while (!done) {
        QCoreApplication::removePostedEvents(app, QEvent::MetaCall);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(result, 0);
}

TEST(WindowThread, AVoidCallDroppedUnrunEndsTheWait)
{
    QApplication* app = application();
    std::atomic<bool> ran{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        tavro::onWindowThread([&] { ran = true; });
        done = true;
    });
    while (!done) {
        QCoreApplication::removePostedEvents(app, QEvent::MetaCall);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_FALSE(ran);
}

} // namespace
