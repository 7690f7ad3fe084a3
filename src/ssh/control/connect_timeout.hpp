// The overall time limit of one connection attempt. The attempt's connect step races a clock that
// advances in ticks of 250 ms; a tick counts only when, at its end, no host-key question and no
// login question is open anywhere in the process, so time the user spends answering is not counted.
// When the counted time attains the budget, the step is cancelled, has released what it holds, and
// the attempt fails with "Connection timed out".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "core/result.hpp"
#include "ssh/base/error.hpp"
#include "ssh/control/ticker.hpp"

namespace quorv::ssh::control {

inline constexpr std::chrono::milliseconds kConnectTick{250};
// The budget itself is prompt::connect_time_limit.

// Whether any question to the user is open now (then a tick does not count).
using QuestionsOpen = std::function<bool()>;

// Reads the process's tables of open host-key and login questions.
bool process_questions_open();

namespace detail {
// Runs `step` (which stores its own result) against the budget. True when the step finished first
// (its exception is rethrown); false when the budget ran out, after the step was cancelled and has
// finished. Cancelling the caller cancels the step and waits for it too.
boost::asio::awaitable<bool> race_budget(std::chrono::nanoseconds budget, boost::asio::awaitable<void> step,
                                         Ticker& ticker, const QuestionsOpen& questions_open);

template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<Result<T>> step,
                                          std::optional<Result<T>>& out) {
    out.emplace(co_await std::move(step));
}
}  // namespace detail

// The step's own result, unchanged, when it finishes within the budget; otherwise
// "Connection failed: Connection timed out" once the step has been cancelled and has finished.
// `ticker` gives the 250 ms ticks; `questions_open` is read at the end of each tick.
template <class T>
boost::asio::awaitable<Result<T>> connect_with_timeout(std::chrono::nanoseconds budget,
                                                       boost::asio::awaitable<Result<T>> step, Ticker& ticker,
                                                       QuestionsOpen questions_open) {
    std::optional<Result<T>> out;
    bool finished = co_await detail::race_budget(budget, detail::store_result(std::move(step), out), ticker,
                                                 questions_open);
    if (!finished || !out) co_return SshError::connection_failed("Connection timed out").to_error();
    co_return std::move(*out);
}

// The same on the machine's clock and the process's question tables.
template <class T>
boost::asio::awaitable<Result<T>> connect_with_timeout(std::chrono::nanoseconds budget,
                                                       boost::asio::awaitable<Result<T>> step) {
    SteadyTicker ticker(kConnectTick);
    co_return co_await connect_with_timeout(budget, std::move(step), ticker,
                                            QuestionsOpen(&process_questions_open));
}

}  // namespace quorv::ssh::control
