// run_blocking_abandonable(): run_blocking for a blocking call that can give up its work when the
// calling coroutine is cancelled (a page that no longer wants the answer).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

#include "runtime/blocking.hpp"

namespace quorv::runtime {

// As run_blocking: `f` is given a flag that becomes true once the calling coroutine is cancelled,
// and should return soon after it does. The coroutine still waits for `f` to return.
template <class F>
boost::asio::awaitable<std::remove_cvref_t<std::invoke_result_t<F&, const std::atomic<bool>&>>>
run_blocking_abandonable(F f) {
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
    boost::asio::cancellation_slot slot = state.slot();
    if (slot.is_connected()) slot.assign([abandon](boost::asio::cancellation_type) { abandon->store(true); });
    struct Clear {
        boost::asio::cancellation_slot& slot;
        ~Clear() {
            if (slot.is_connected()) slot.clear();
        }
    } clear{slot};
    co_return co_await run_blocking([&f, &abandon] { return f(std::as_const(*abandon)); });
}

}  // namespace quorv::runtime
