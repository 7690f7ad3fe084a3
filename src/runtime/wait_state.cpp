/*
 * Suspends coroutines in a FIFO queue and completes them when a derived state grants, refuses or
 * cancels their wait. An acquire first tries to take the resource without suspending, and
 * otherwise enqueue() tries again and queues a Waiter. From there either grant_front_locked() or
 * cancel() takes the waiter out, and the queued flag, guarded by mutex_, lets only one of them
 * complete it. Both put the handler into a Wakeups, which the caller delivers after unlocking.
 */
#include "runtime/wait_state.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace quorv::runtime::detail {

namespace asio = boost::asio;

void Wakeups::add(WakeHandler handler, asio::any_io_executor executor, bool granted,
                  boost::system::error_code error) {
    items_.push_back(Item{std::move(handler), std::move(executor), granted, error});
}

void Wakeups::deliver() {
    // Callers must have released mutex_ by now: a resumed coroutine may call back into the same
    // state on another thread at once.
    for (auto& item : items_) {
        // Posting to the waiter's own executor resumes it where it was running.
        asio::post(item.executor, [handler = std::move(item.handler), error = item.error,
                                   granted = item.granted]() mutable { std::move(handler)(error, granted); });
    }
    items_.clear();
}

asio::awaitable<bool> WaitState::acquire(int kind) {
    std::optional<bool> now;
    {
        std::lock_guard lock(mutex_);
        now = try_take_locked(kind);
    }
    // An immediate answer, true or false, skips the suspension altogether.
    if (now) co_return *now;
    // The initiation captures only trivially destructible values: GCC 12 may destroy temporaries of a
    // co_await expression twice. The state outlives the wait (the primitive owns it).
    bool granted =
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code, bool)>(
            [self = this, kind](auto handler) {
                // Executor and slot are read before the handler is moved into the WakeHandler,
                // whose type erasure hides them.
                asio::any_io_executor executor = asio::get_associated_executor(handler);
                asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
                self->enqueue(WakeHandler(std::move(handler)), std::move(executor), slot, kind);
            },
            asio::use_awaitable);
    // Only a grant or a refusal gets here; use_awaitable turns the error set by cancel() into an
    // exception.
    co_return granted;
}

asio::awaitable<std::optional<bool>> WaitState::acquire_unless_cancelled(int kind) {
    std::optional<bool> now;
    {
        std::lock_guard lock(mutex_);
        now = try_take_locked(kind);
    }
    if (now) co_return *now;
    // As in acquire(): the initiation captures only trivially destructible values.
    auto [error, granted] = co_await asio::async_initiate<const asio::as_tuple_t<asio::use_awaitable_t<>>,
                                                          void(boost::system::error_code, bool)>(
        [self = this, kind](auto handler) {
            asio::any_io_executor executor = asio::get_associated_executor(handler);
            asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
            self->enqueue(WakeHandler(std::move(handler)), std::move(executor), slot, kind);
        },
        asio::as_tuple(asio::use_awaitable));
    // cancel() is the only source of an error, so an error means the wait was cancelled, while a
    // refusal arrives as granted == false.
    if (error) co_return std::nullopt;
    co_return granted;
}

std::size_t WaitState::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// The queue must not be empty. Passing granted as false removes the waiter in the same way but
// tells it that it was refused.
void WaitState::grant_front_locked(Wakeups& wake, bool granted) {
    auto waiter = std::move(queue_.front());
    queue_.pop_front();
    waiter->queued = false;
    wake.add(std::move(waiter->handler), std::move(waiter->executor), granted);
}

void WaitState::enqueue(WakeHandler handler, asio::any_io_executor executor, asio::cancellation_slot slot,
                        int kind) {
    auto waiter = std::make_shared<Waiter>();
    waiter->kind = kind;
    // The hook holds weak references only: a waiter owns its coroutine, and the coroutine owns the hook.
    if (slot.is_connected()) {
        // The hook is installed before the waiter joins the queue, because from then on another
        // thread may complete it and let its coroutine move on from this slot.
        slot.assign(
            [state = weak_from_this(), weak = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type_t type) {
                if (type == asio::cancellation_type::none) return;
                if (auto self = state.lock()) self->cancel(weak);
            });
    }
    Wakeups wake;
    {
        std::lock_guard lock(mutex_);
        // The resource may have been freed between the first attempt and now.
        if (auto now = try_take_locked(kind)) {
            wake.add(std::move(handler), std::move(executor), *now);
        } else {
            // The handler moves into the waiter only on this branch; on the other one it has
            // already gone to wake.
            waiter->handler = std::move(handler);
            waiter->executor = std::move(executor);
            waiter->queued = true;
            queue_.push_back(std::move(waiter));
        }
    }
    // An immediate grant is posted as well, so the handler does not run inside its own initiation.
    wake.deliver();
}

void WaitState::cancel(const std::weak_ptr<Waiter>& weak) {
    Wakeups wake;
    {
        std::lock_guard lock(mutex_);
        auto waiter = weak.lock();
        if (!waiter || !waiter->queued) return;  // already granted: the grant stands
        // queued guarantees that find() succeeds; erasing end() would be undefined behaviour.
        queue_.erase(std::find(queue_.begin(), queue_.end(), waiter));
        waiter->queued = false;
        wake.add(std::move(waiter->handler), std::move(waiter->executor), false,
                 asio::error::operation_aborted);
        // Runs after the erase, so the derived state sees the new front. With one reader inside
        // and writer, reader queued, cancelling the writer lets the queued reader in.
        after_removal_locked(wake);
    }
    wake.deliver();
}

}  // namespace quorv::runtime::detail
