// The libssh side of one channel; touched on the session's strand only.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <optional>

#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client {

struct ChannelState {
    explicit ChannelState(ssh_channel c);
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    std::optional<int> exit_status;
    bool closed = false;
};

// Makes a channel state with the exit-status callback installed. On the strand only.
std::shared_ptr<ChannelState> make_channel_state(SessionCore& core);

// Runs `task` on the session's strand and gives its result to the caller.
template <class T>
boost::asio::awaitable<T> on_strand(const std::shared_ptr<SessionCore>& core,
                                    boost::asio::awaitable<T> task) {
    // co_spawn's result must be default-constructible; Result<T> is not.
    auto wrapped = [](boost::asio::awaitable<T> t) -> boost::asio::awaitable<std::optional<T>> {
        co_return std::optional<T>(co_await std::move(t));
    };
    auto result =
        co_await boost::asio::co_spawn(core->strand(), wrapped(std::move(task)), boost::asio::use_awaitable);
    co_return std::move(*result);
}
inline boost::asio::awaitable<void> on_strand(const std::shared_ptr<SessionCore>& core,
                                              boost::asio::awaitable<void> task) {
    co_await boost::asio::co_spawn(core->strand(), std::move(task), boost::asio::use_awaitable);
}

}  // namespace quorv::ssh::client
