/*
 * A coroutine awaiting a started call first spins briefly, then suspends with its handler stored
 * as the waiter. The finishing side publishes the outcome and runs that handler, which posts the
 * resumption.
 */
#include "runtime/pending.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "runtime/cpu_relax.hpp"

namespace quorv::runtime::detail {

namespace asio = boost::asio;

namespace {
constexpr auto kWaitInPlace = std::chrono::microseconds(20);
}

bool PendingCore::finished_soon() const noexcept {
    return spin_until([this] { return done_.load(std::memory_order_acquire); }, kWaitInPlace);
}

asio::awaitable<void> PendingCore::wait() {
    if (!finished_soon()) {
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            [this](auto handler) {
                std::unique_lock lock(mutex_);
                // Checked again under the mutex: a finish between the spin and this lock found no
                // waiter, so a handler stored now would never be resumed.
                if (!done_.load(std::memory_order_relaxed)) {
                    // Resumed on the coroutine's own executor when the call finishes.
                    waiter_ = BlockingJob([h = std::move(handler)]() mutable { asio::post(std::move(h)); });
                    return;
                }
                lock.unlock();
                asio::post(std::move(handler));
            },
            asio::use_awaitable);
    }
    if (dropped_.load(std::memory_order_relaxed))
        throw std::logic_error("The runtime stopped before a started call ran.");
}

void PendingCore::finish(bool ran) {
    BlockingJob waiter;
    {
        std::lock_guard lock(mutex_);
        // Must precede the release store to done_: a waiter that sees done_ true then also sees
        // this value, though it loads it relaxed.
        dropped_.store(!ran, std::memory_order_relaxed);
        waiter = std::move(waiter_);
        done_.store(true, std::memory_order_release);
    }
    if (waiter) waiter();
}

}  // namespace quorv::runtime::detail
