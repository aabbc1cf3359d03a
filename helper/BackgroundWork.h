// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <type_traits>

namespace tavro::helper {

/// How many threads of runInBackground are still at work (a request given up on may run on for a while).
int backgroundRequestsRunning();

/**
 * Waits until every thread of runInBackground has ended. The library does it
 * by itself while the application object is destroyed, so that no request
 * outlives the application and the libraries it works with; a request that
 * still waits for its KDC then keeps the program until the KDC answers or
 * the Kerberos library gives up on it.
 */
void waitForBackgroundRequests();

namespace detail {
/// Runs `body` on a thread of its own that the library counts until it ends.
void startCounted(std::function<void()> body);
} // namespace detail

/**
 * Runs work once on a new thread of its own; the future reports its result.
 * Whoever watches the future may go away first: the thread ends by itself.
 */
template <typename Work> auto runInBackground(Work work) -> QFuture<std::invoke_result_t<Work&>>
{
    using Result = std::invoke_result_t<Work&>;
    struct State
    {
        QPromise<Result> promise;
        Work work;
    };
    auto state = std::make_shared<State>(State{QPromise<Result>(), std::move(work)});
    QFuture<Result> future = state->promise.future();
    detail::startCounted([state] {
        state->promise.start();
        state->promise.addResult(state->work());
        state->promise.finish();
    });
    return future;
}

} // namespace tavro::helper
