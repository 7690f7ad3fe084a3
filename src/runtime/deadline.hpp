// Time limits and races between coroutines: with_deadline(), first_of(), both_of() and first_ready(). The
// losing operations are cancelled and have finished before the result is returned.
#pragma once

#include "core/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorv::runtime {

namespace detail {
// Runs both on a shared strand; returns the index of the first to finish (0 or 1) after cancelling the other
// and waiting for it. Rethrows the exception of the first to finish; the loser's exception is dropped.
boost::asio::awaitable<std::size_t> race(boost::asio::awaitable<void> a, boost::asio::awaitable<void> b);
// Runs both on a shared strand until both have finished. When one throws, the other is cancelled and
// waited for, then the exception is rethrown (multiple_exceptions carrying `a`'s when both threw, one of
// them perhaps on its cancellation).
boost::asio::awaitable<void> join(boost::asio::awaitable<void> a, boost::asio::awaitable<void> b);
boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
boost::asio::awaitable<void> store_into(boost::asio::awaitable<T> op, std::optional<Stored<T>>& out) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(op);
        out.emplace();
    } else {
        T value = co_await std::move(op);
        out.emplace(std::move(value));
    }
}

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};
}  // namespace detail

// The value of `op` when it finishes within `limit`; nullopt when time runs out (then `op` is cancelled:
// the operation it is waiting on sees operation_aborted). An exception from `op` is rethrown.
// An operation that ignores cancellation (run_blocking) is waited for all the same.
template <class T>
requires(!std::is_void_v<T>) boost::asio::awaitable<std::optional<T>> with_deadline(
    std::chrono::steady_clock::duration limit, boost::asio::awaitable<T> op) {
    std::optional<T> out;
    co_await detail::race(detail::store_into(std::move(op), out), detail::sleep_for(limit));
    co_return out;  // a value that arrived together with the deadline is kept
}

// True when `op` finished within `limit`.
boost::asio::awaitable<bool> with_deadline(std::chrono::steady_clock::duration limit,
                                           boost::asio::awaitable<void> op);

// Same with errors as values: `timeout_message` (the user's sentence, kind Errc::timeout) when time
// runs out.
template <class T>
requires(!std::is_void_v<T> && !detail::IsResult<T>::value) boost::asio::awaitable<Result<T>> with_deadline(
    std::chrono::steady_clock::duration limit, boost::asio::awaitable<T> op, std::string timeout_message) {
    std::optional<T> out = co_await with_deadline(limit, std::move(op));
    if (!out) co_return make_error(Errc::timeout, std::move(timeout_message));
    co_return std::move(*out);
}

// An operation that already returns a Result keeps its own error; only the timeout adds one. An
// operation that turns its cancellation into an error value ("Operation canceled") ends with the
// timeout's sentence when the time ran out first: its error says only that it was stopped.
template <class T>
boost::asio::awaitable<Result<T>> with_deadline(std::chrono::steady_clock::duration limit,
                                                boost::asio::awaitable<Result<T>> op,
                                                std::string timeout_message) {
    std::optional<Result<T>> out;
    const std::size_t first =
        co_await detail::race(detail::store_into(std::move(op), out), detail::sleep_for(limit));
    if (!out || (first == 1 && !*out)) co_return make_error(Errc::timeout, std::move(timeout_message));
    co_return std::move(*out);
}

boost::asio::awaitable<Status> with_deadline(std::chrono::steady_clock::duration limit,
                                             boost::asio::awaitable<void> op, std::string timeout_message);

// The result of whichever finishes first (void results become std::monostate); the other is cancelled.
// An exception from the first to finish is rethrown.
template <class A, class B>
boost::asio::awaitable<std::variant<detail::Stored<A>, detail::Stored<B>>> first_of(
    boost::asio::awaitable<A> a, boost::asio::awaitable<B> b) {
    using Out = std::variant<detail::Stored<A>, detail::Stored<B>>;
    std::optional<detail::Stored<A>> first;
    std::optional<detail::Stored<B>> second;
    std::size_t winner = co_await detail::race(detail::store_into(std::move(a), first),
                                               detail::store_into(std::move(b), second));
    if (winner == 0) co_return Out(std::in_place_index<0>, std::move(*first));
    co_return Out(std::in_place_index<1>, std::move(*second));
}

// The results of both (void results become std::monostate), once both have finished. When one throws,
// the other is cancelled and waited for, and the exception is rethrown (see detail::join()).
template <class A, class B>
boost::asio::awaitable<std::tuple<detail::Stored<A>, detail::Stored<B>>> both_of(
    boost::asio::awaitable<A> a, boost::asio::awaitable<B> b) {
    std::optional<detail::Stored<A>> first;
    std::optional<detail::Stored<B>> second;
    co_await detail::join(detail::store_into(std::move(a), first), detail::store_into(std::move(b), second));
    co_return std::tuple<detail::Stored<A>, detail::Stored<B>>(std::move(*first), std::move(*second));
}

namespace detail {
template <class T>
boost::asio::awaitable<void> race_from(std::vector<boost::asio::awaitable<T>>& ops,
                                       std::vector<std::optional<T>>& out, std::size_t from) {
    if (from + 1 == ops.size()) {
        co_await store_into(std::move(ops[from]), out[from]);
        co_return;
    }
    co_await race(store_into(std::move(ops[from]), out[from]), race_from(ops, out, from + 1));
}
}  // namespace detail

// Runs every op of `ops` until the first finishes, then cancels the others and waits
// for them. Answers the value of every op that finished, in the order of `ops`: the first one's, and
// any other's that had already finished when its cancellation came (first_of drops those, so a value
// taken from a channel by a losing receive would be lost). An exception from the first to finish is
// rethrown.
template <class T>
requires(!std::is_void_v<T>) boost::asio::awaitable<std::vector<T>> first_ready(
    std::vector<boost::asio::awaitable<T>> ops) {
    std::vector<std::optional<T>> out(ops.size());
    if (!ops.empty()) co_await detail::race_from(ops, out, 0);
    std::vector<T> done;
    for (std::optional<T>& value : out)
        if (value) done.push_back(std::move(*value));
    co_return done;
}

}  // namespace quorv::runtime
