// Internal to this module: the FIFO of suspended coroutines behind the async mutex, rw-lock, notify and
// semaphore. A waiter is resumed on its own executor, never inline, and never while the state's mutex is
// held.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/system/error_code.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorv::runtime::detail {

// Completion of a wait, type-erased and move-only: error (operation_aborted when cancelled) and whether
// the resource was granted. (Asio's own any_completion_handler cannot be moved safely in Boost 1.81.)
class WakeHandler {
  public:
    WakeHandler() = default;
    template <class Handler>
    explicit WakeHandler(Handler handler) : impl_(std::make_unique<Impl<Handler>>(std::move(handler))) {}

    void operator()(boost::system::error_code error, bool granted) {
        auto impl = std::move(impl_);
        impl->call(error, granted);
    }

  private:
    struct Base {
        virtual ~Base() = default;
        virtual void call(boost::system::error_code error, bool granted) = 0;
    };
    template <class Handler>
    struct Impl final : Base {
        explicit Impl(Handler h) : handler(std::move(h)) {}
        void call(boost::system::error_code error, bool granted) override {
            std::move(handler)(error, granted);
        }
        Handler handler;
    };
    std::unique_ptr<Base> impl_;
};

struct Waiter {
    WakeHandler handler;
    boost::asio::any_io_executor executor;  // where the waiter resumes
    int kind = 0;                           // what the waiter asks for; the meaning belongs to the primitive
    bool queued = false;
};

// Completions collected while the state's mutex is held and delivered once it is released.
class Wakeups {
  public:
    void add(WakeHandler handler, boost::asio::any_io_executor executor, bool granted,
             boost::system::error_code error = {});
    void deliver();

  private:
    struct Item {
        WakeHandler handler;
        boost::asio::any_io_executor executor;
        bool granted;
        boost::system::error_code error;
    };
    std::vector<Item> items_;
};

class WaitState : public std::enable_shared_from_this<WaitState> {
  public:
    virtual ~WaitState() = default;

    // Takes the resource for `kind` at once when the queue allows it, else waits in line.
    // Returns true when granted, false when refused (the primitive was closed); throws
    // boost::system::system_error(operation_aborted) when the wait is cancelled.
    boost::asio::awaitable<bool> acquire(int kind);
    // The same, but a cancelled wait returns nullopt instead of throwing (for a wait that often
    // loses a race, such as a branch of a wait for the first of several).
    boost::asio::awaitable<std::optional<bool>> acquire_unless_cancelled(int kind);

    std::size_t waiting() const;

  protected:
    // With `mutex_` held: nullopt when the caller must wait, true when the resource was taken now,
    // false when it never will be. Must respect the queue (no taking past queued waiters).
    virtual std::optional<bool> try_take_locked(int kind) = 0;
    // With `mutex_` held, after a cancelled waiter left the queue: let those it was holding back proceed.
    virtual void after_removal_locked(Wakeups&) {}

    // With `mutex_` held: removes the first waiter and schedules its completion.
    void grant_front_locked(Wakeups& wake, bool granted = true);

    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Waiter>> queue_;

  private:
    void enqueue(WakeHandler handler, boost::asio::any_io_executor executor,
                 boost::asio::cancellation_slot slot, int kind);
    void cancel(const std::weak_ptr<Waiter>& waiter);
};

}  // namespace quorv::runtime::detail
