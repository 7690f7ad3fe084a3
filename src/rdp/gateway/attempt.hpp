// Runs one gateway operation on an io_context of the calling thread (the session thread) until it
// ends or `stop` is raised; a stop cancels the operation at its current wait, which then releases
// what it owns without further traffic.
#pragma once

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "core/result.hpp"
#include "rdp/config.hpp"
#include "rdp/stop_signal.hpp"

namespace quorv::rdp::gateway {

namespace detail {
template <class T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> operation) {
    co_return std::optional<T>(co_await std::move(operation));
}
}  // namespace detail

// The operation's value, or none when `stop` ended it first.
template <class T>
std::optional<T> run_until_stopped(boost::asio::io_context& io, boost::asio::awaitable<T> operation,
                                   StopSignal& stop) {
    auto cancel = std::make_shared<boost::asio::cancellation_signal>();
    std::optional<T> result;
    bool finished = false;
    ScopedWaker waker(stop, [&io, cancel] {
        boost::asio::post(io, [cancel] { cancel->emit(boost::asio::cancellation_type::terminal); });
    });
    boost::asio::co_spawn(io, detail::as_optional(std::move(operation)),
                          boost::asio::bind_cancellation_slot(
                              cancel->slot(), [&](std::exception_ptr error, std::optional<T> value) {
                                  finished = true;
                                  if (!error) result = std::move(value);
                              }));
    io.restart();
    while (!finished && io.run_one() > 0) {
    }
    if (stop.raised()) return std::nullopt;
    return result;
}

// connect_via_rdcleanpath until it ends or `stop` is raised (none then).
std::optional<Error> run_gateway_connection(const ValidatedRdpConfig& config, StopSignal& stop);

}  // namespace quorv::rdp::gateway
