#include "runtime/deadline.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorv::runtime {

namespace asio = boost::asio;

namespace detail {

namespace {

asio::awaitable<std::size_t> race_here(asio::awaitable<void> a, asio::awaitable<void> b) {
    auto executor = co_await asio::this_coro::executor;
    auto outcome = co_await asio::experimental::make_parallel_group(
                       asio::co_spawn(executor, std::move(a), asio::deferred),
                       asio::co_spawn(executor, std::move(b), asio::deferred))
                       .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    const std::size_t winner = std::get<0>(outcome)[0];
    std::exception_ptr error = winner == 0 ? std::get<1>(outcome) : std::get<2>(outcome);
    if (error) std::rethrow_exception(error);
    co_return winner;
}

}  // namespace

asio::awaitable<std::size_t> race(asio::awaitable<void> a, asio::awaitable<void> b) {
    // Both branches run on one strand: a branch's cancellation hook is then never installed while the other
    // branch, finishing on another worker, fires it. The caller resumes on its own executor afterwards.
    asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, race_here(std::move(a), std::move(b)), asio::use_awaitable);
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
