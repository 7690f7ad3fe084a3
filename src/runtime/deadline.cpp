#include "runtime/deadline.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <exception>
#include <memory>
#include <tuple>

namespace quorv::runtime {

namespace asio = boost::asio;

namespace detail {

namespace {

// The caller's cancellation on its way to a race's strand. Asio's own forwarding across executors
// (co_spawn onto another executor, Boost 1.81) posts the strand a bare pointer into the hook it
// keeps in the caller's cancellation slot; the caller drops that hook as soon as it resumes, so a
// race that ended while a cancellation was on its way had it emitted into freed memory (or into
// the hook of whatever the caller awaited next). Here every cancellation in flight holds the
// signal, and one that arrives after the race has ended is dropped.
struct RaceCancellation {
    asio::cancellation_signal signal;  // emitted on the strand only
    bool ended = false;                // read and written on the strand only
};

// Marks the race ended, on the strand, however its body is left.
class EndMark {
  public:
    explicit EndMark(std::shared_ptr<RaceCancellation> cancellation)
        : cancellation_(std::move(cancellation)) {}
    ~EndMark() { cancellation_->ended = true; }
    EndMark(const EndMark&) = delete;
    EndMark& operator=(const EndMark&) = delete;

  private:
    std::shared_ptr<RaceCancellation> cancellation_;
};

// Both branches on the calling coroutine's executor (the race's strand), as a parallel group that
// ends by `condition`: the order they finished in and each one's exception.
template <class Condition>
asio::awaitable<std::tuple<std::array<std::size_t, 2>, std::exception_ptr, std::exception_ptr>> group_here(
    asio::awaitable<void> a, asio::awaitable<void> b, Condition condition) {
    auto executor = co_await asio::this_coro::executor;
    auto group =
        asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(a), asio::deferred),
                                                asio::co_spawn(executor, std::move(b), asio::deferred));
    co_return co_await group.async_wait(condition, asio::use_awaitable);
}

asio::awaitable<std::size_t> race_here(asio::awaitable<void> a, asio::awaitable<void> b,
                                       std::shared_ptr<RaceCancellation> cancellation) {
    const EndMark mark(std::move(cancellation));
    auto grouped = group_here(std::move(a), std::move(b), asio::experimental::wait_for_one());
    auto [order, first, second] = co_await std::move(grouped);
    const std::size_t winner = order[0];
    std::exception_ptr error = winner == 0 ? first : second;
    if (error) std::rethrow_exception(error);
    co_return winner;
}

asio::awaitable<void> join_here(asio::awaitable<void> a, asio::awaitable<void> b,
                                std::shared_ptr<RaceCancellation> cancellation) {
    const EndMark mark(std::move(cancellation));
    auto grouped = group_here(std::move(a), std::move(b), asio::experimental::wait_for_one_error());
    auto [order, first, second] = co_await std::move(grouped);
    (void)order;
    if (first && second) throw asio::multiple_exceptions(first);
    if (first) std::rethrow_exception(first);
    if (second) std::rethrow_exception(second);
}

// Starts the race on the strand; `handler` gets its outcome on the handler's own executor, and the
// handler's cancellation reaches the race through the RaceCancellation.
struct StartRace {
    asio::any_io_executor strand;
    std::shared_ptr<RaceCancellation> cancellation;

    template <class Handler, class T>
    void operator()(Handler handler, asio::awaitable<T> work) const {
        // The hook goes in first: the race may run and complete the handler inline, within co_spawn,
        // and the resumed caller may already be waiting on something else when co_spawn returns.
        asio::cancellation_slot caller = asio::get_associated_cancellation_slot(handler);
        if (caller.is_connected()) {
            caller.assign([strand = strand, cancellation = cancellation](asio::cancellation_type type) {
                asio::post(strand, [cancellation, type] {
                    if (!cancellation->ended) cancellation->signal.emit(type);
                });
            });
        }
        asio::co_spawn(strand, std::move(work),
                       asio::bind_cancellation_slot(cancellation->signal.slot(), std::move(handler)));
    }
};

}  // namespace

asio::awaitable<std::size_t> race(asio::awaitable<void> a, asio::awaitable<void> b) {
    // Both branches run on one strand: a branch's cancellation hook is then never installed while the other
    // branch, finishing on another worker, fires it. The caller resumes on its own executor afterwards.
    asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
    // Named, not temporaries: GCC 12 destroys a temporary of a co_await expression twice.
    StartRace start{strand, std::make_shared<RaceCancellation>()};
    auto work = race_here(std::move(a), std::move(b), start.cancellation);
    const std::size_t winner =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::size_t)>(
            start, asio::use_awaitable, std::move(work));
    co_return winner;
}

asio::awaitable<void> join(asio::awaitable<void> a, asio::awaitable<void> b) {
    // On one strand for the same reason as race().
    asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
    StartRace start{strand, std::make_shared<RaceCancellation>()};
    auto work = join_here(std::move(a), std::move(b), start.cancellation);
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        start, asio::use_awaitable, std::move(work));
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace detail

asio::awaitable<bool> with_deadline(std::chrono::steady_clock::duration limit, asio::awaitable<void> op) {
    std::optional<std::monostate> done;
    co_await detail::race(detail::store_into(std::move(op), done), detail::sleep_for(limit));
    co_return done.has_value();
}

asio::awaitable<Status> with_deadline(std::chrono::steady_clock::duration limit, asio::awaitable<void> op,
                                      std::string timeout_message) {
    bool in_time = co_await with_deadline(limit, std::move(op));
    if (!in_time) co_return make_error(Errc::timeout, std::move(timeout_message));
    co_return ok_status();
}

}  // namespace quorv::runtime
