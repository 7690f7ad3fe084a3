#include "ssh/control/connect_timeout.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <limits>
#include <memory>

#include "prompts/prompts.hpp"
#include "runtime/deadline.hpp"
#include "runtime/notify.hpp"

namespace quorv::ssh::control {

namespace asio = boost::asio;
using std::chrono::nanoseconds;

bool process_questions_open() {
    auto& prompts = prompts::process_prompts();
    return prompts.host_keys.open_count() > 0 || prompts.auth.open_count() > 0;
}

namespace detail {

namespace {

// The connect step, run as a child of the race on a strand of its own, so that its cancellation is
// emitted where it runs.
struct Child {
    explicit Child(asio::strand<asio::any_io_executor> s) : strand(std::move(s)) {}
    asio::strand<asio::any_io_executor> strand;
    asio::cancellation_signal cancel;
    std::atomic<bool> finished{false};
    std::exception_ptr error;  // written before `finished`, read after it
    runtime::Notify done;
};

// Completes once the child has finished. A wake-up lost to a cancelled earlier wait is covered by
// the flag, which is set before the notification.
asio::awaitable<void> wait_finished(std::shared_ptr<Child> child) {
    while (!child->finished.load(std::memory_order_acquire)) co_await child->done.notified();
}

void cancel_child(const std::shared_ptr<Child>& child) {
    asio::dispatch(child->strand, [child] { child->cancel.emit(asio::cancellation_type::terminal); });
}

}  // namespace

asio::awaitable<bool> race_budget(nanoseconds budget, asio::awaitable<void> step, Ticker& ticker,
                                  const QuestionsOpen& questions_open) {
    auto child = std::make_shared<Child>(asio::make_strand(co_await asio::this_coro::executor));
    asio::co_spawn(child->strand, std::move(step),
                   asio::bind_cancellation_slot(child->cancel.slot(), [child](std::exception_ptr error) {
                       child->error = std::move(error);
                       child->finished.store(true, std::memory_order_release);
                       child->done.notify_one();
                   }));

    bool timed_out = false;
    std::exception_ptr interrupted;  // the caller's own cancellation (or a failing ticker)
    try {
        nanoseconds waited{0};
        while (!child->finished.load(std::memory_order_acquire)) {
            auto first = co_await runtime::first_of(wait_finished(child), ticker.tick());
            if (first.index() == 0) break;
            if (questions_open && questions_open()) continue;
            waited += kConnectTick;
            if (waited >= budget) {
                timed_out = true;
                break;
            }
        }
    } catch (...) {
        interrupted = std::current_exception();
    }

    if (timed_out || interrupted) {
        cancel_child(child);
        if (interrupted) co_await asio::this_coro::reset_cancellation_state();
        co_await wait_finished(child);
        if (interrupted) std::rethrow_exception(interrupted);
        co_return false;
    }
    if (child->error) std::rethrow_exception(child->error);
    co_return true;
}

}  // namespace detail

}  // namespace quorv::ssh::control
