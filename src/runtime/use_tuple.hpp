// The completion token of awaited operations whose error is a value: `auto [ec, n] = co_await
// socket.async_read_some(buffer, kUseTuple);` instead of an exception.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorv::runtime {

inline constexpr auto kUseTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace quorv::runtime
