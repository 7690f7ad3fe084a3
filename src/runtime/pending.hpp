// Pending<T>: a call started now whose result is awaited later, so that the caller can do other
// work while it runs. start_blocking() starts a blocking call on the blocking pool at once;
// start_on() starts a coroutine on an executor at once; Pending<T>::deferred() wraps a call that
// only starts when awaited.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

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
// Pending learns so instead of waiting forever. Whatever the call owns goes before its Pending
// finishes: a waiter that resumes may take the call's captures as released (a file whose last
// owner was the call is closed and removed by then), not left to the pool thread's own time.
template <class T, class F>
struct StartedCall {
    std::shared_ptr<PendingState<T>> state;
    std::optional<F> fn;
    bool ran = false;

    StartedCall(std::shared_ptr<PendingState<T>> s, F f) : state(std::move(s)), fn(std::move(f)) {}
    StartedCall(StartedCall&& other) noexcept
        : state(std::move(other.state)), fn(std::move(other.fn)), ran(other.ran) {}
    StartedCall(const StartedCall&) = delete;
    StartedCall& operator=(const StartedCall&) = delete;
    StartedCall& operator=(StartedCall&&) = delete;
    ~StartedCall() {
        if (state && !ran) {
            fn.reset();
            state->finish(false);
        }
    }

    void operator()() {
        try {
            if constexpr (std::is_void_v<T>) {
                (*fn)();
                state->value.emplace();
            } else {
                state->value.emplace((*fn)());
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        fn.reset();
        ran = true;
        state->finish(true);
    }
};

// Finishes a started coroutine's Pending as dropped when the coroutine ends without having run
// (its executor went away first).
template <class T>
struct StartedTask {
    std::shared_ptr<PendingState<T>> state;
    bool ran = false;

    explicit StartedTask(std::shared_ptr<PendingState<T>> s) : state(std::move(s)) {}
    StartedTask(StartedTask&& other) noexcept : state(std::move(other.state)), ran(other.ran) {}
    StartedTask(const StartedTask&) = delete;
    StartedTask& operator=(const StartedTask&) = delete;
    StartedTask& operator=(StartedTask&&) = delete;
    ~StartedTask() {
        if (state && !ran) state->finish(false);
    }
};

template <class T>
boost::asio::awaitable<void> run_started(StartedTask<T> task, boost::asio::awaitable<T> call) {
    // Never inline in the starter's frame, even on the executor's own thread: the starter may hold
    // a lock the call takes.
    co_await boost::asio::post(boost::asio::use_awaitable);
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            task.state->value.emplace();
        } else {
            task.state->value.emplace(co_await std::move(call));
        }
    } catch (...) {
        task.state->error = std::current_exception();
    }
    task.ran = true;
    task.state->finish(true);
}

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
    template <class U>
    friend Pending<U> start_on(const boost::asio::any_io_executor& executor, boost::asio::awaitable<U> call);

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

// Starts `call` on `executor` at once (queued there, never run inside this call); its result
// waits in the Pending. A call whose executor
// goes away before it ran is taken as dropped unrun (awaiting it throws std::logic_error).
template <class T>
Pending<T> start_on(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> call) {
    Pending<T> out;
    out.state_ = std::make_shared<detail::PendingState<T>>();
    boost::asio::co_spawn(executor,
                          detail::run_started<T>(detail::StartedTask<T>(out.state_), std::move(call)),
                          boost::asio::detached);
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
