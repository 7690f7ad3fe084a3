// Pending<T>: a call started now whose result is awaited later, so that the caller can do other
// work while it runs. start_blocking() starts a blocking call on the blocking pool at once;
// Pending<T>::deferred() wraps a call that only starts when awaited.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/blocking.hpp"
#include "runtime/blocking_job.hpp"
#include "runtime/runtime.hpp"

namespace quorv::runtime {

namespace detail {

// The completion a started call shares with its Pending. It finishes once; a coroutine waiting
// for it resumes on its own executor, and one that comes after the finish does not suspend.
class PendingCore {
  public:
    // Returns once the call has finished; throws std::logic_error when it was dropped unrun
    // (the runtime stopped first). A call that is about to finish is waited for in place for a
    // few microseconds (less than two thread wake-ups would cost) before the coroutine suspends.
    boost::asio::awaitable<void> wait();
    // Marks the call finished (`ran` false: dropped unrun) and resumes the waiter, if any.
    void finish(bool ran);
    // Whether the call has finished (its result, or its drop, is there to take).
    bool finished() const noexcept { return done_.load(std::memory_order_acquire); }

  private:
    bool finished_soon() const noexcept;

    // The finish and the registration of a waiter meet under the mutex; a caller that finds the
    // call done takes neither the mutex nor a suspension.
    std::mutex mutex_;
    std::atomic<bool> done_{false};
    std::atomic<bool> dropped_{false};
    BlockingJob waiter_;
};

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
struct PendingState : PendingCore {
    std::optional<Stored<T>> value;
    std::exception_ptr error;
};

// The job that runs a started call on the blocking pool; when the pool drops it unrun, the
// Pending learns so instead of waiting forever.
template <class T, class F>
struct StartedCall {
    std::shared_ptr<PendingState<T>> state;
    F fn;
    bool ran = false;

    StartedCall(std::shared_ptr<PendingState<T>> s, F f) : state(std::move(s)), fn(std::move(f)) {}
    StartedCall(StartedCall&& other) noexcept
        : state(std::move(other.state)), fn(std::move(other.fn)), ran(other.ran) {}
    StartedCall(const StartedCall&) = delete;
    StartedCall& operator=(const StartedCall&) = delete;
    StartedCall& operator=(StartedCall&&) = delete;
    ~StartedCall() {
        if (state && !ran) state->finish(false);
    }

    void operator()() {
        try {
            if constexpr (std::is_void_v<T>) {
                fn();
                state->value.emplace();
            } else {
                state->value.emplace(fn());
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        ran = true;
        state->finish(true);
    }
};

}  // namespace detail

template <class T>
class Pending {
  public:
    // A call that starts only when awaited.
    static Pending deferred(boost::asio::awaitable<T> call) {
        Pending out;
        out.deferred_.emplace(std::move(call));
        return out;
    }

    // The call's result (rethrows what it threw). Consumes the Pending.
    boost::asio::awaitable<T> wait() && { return wait_for(std::move(*this)); }
    // Whether awaiting would find the result there: a started call that has finished (a deferred
    // call has not started).
    bool finished() const noexcept { return state_ && state_->finished(); }

  private:
    template <class U, class F>
    friend Pending<U> start_blocking_on(Runtime& runtime, F f);

    Pending() = default;

    static boost::asio::awaitable<T> wait_for(Pending self) {
        if (self.deferred_) co_return co_await std::move(*self.deferred_);
        co_await self.state_->wait();
        if (self.state_->error) std::rethrow_exception(self.state_->error);
        if constexpr (!std::is_void_v<T>) co_return std::move(*self.state_->value);
    }

    std::shared_ptr<detail::PendingState<T>> state_;
    std::optional<boost::asio::awaitable<T>> deferred_;
};

template <class T, class F>
Pending<T> start_blocking_on(Runtime& runtime, F f) {
    Pending<T> out;
    out.state_ = std::make_shared<detail::PendingState<T>>();
    runtime.post_blocking(BlockingJob(detail::StartedCall<T, F>(out.state_, std::move(f))));
    return out;
}

// Starts `f` on the blocking pool of the runtime whose worker calls this, at once; `f` owns what
// it uses (it may outlive the caller's frame when its Pending is dropped). Throws
// std::logic_error when the caller is not on a runtime worker.
template <class F>
Pending<detail::BlockingResult<F>> start_blocking(F f) {
    Runtime* runtime = Runtime::current();
    if (runtime == nullptr)
        throw std::logic_error("start_blocking needs a runtime: call it on a runtime worker.");
    return start_blocking_on<detail::BlockingResult<F>>(*runtime, std::move(f));
}

}  // namespace quorv::runtime
