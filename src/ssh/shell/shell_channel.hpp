// What the shell loop does with its session channel and connection: the next channel message,
// typed bytes, window changes, break, close, and on the connection the keep-alive answer used as
// keystroke chaff and the re-key. The real one is a libssh channel of a live connection.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "ssh/base/live.hpp"
#include "ssh/client/channel.hpp"

namespace quorv::ssh::shell {

class ShellChannel {
  public:
    virtual ~ShellChannel() = default;
    // The next message (Gone once nothing more will come); nothing when the wait was cancelled,
    // rather than an exception (the wait is one branch of a wait for the first of several, which
    // usually loses). Cancellable without losing a message.
    virtual boost::asio::awaitable<std::optional<client::ChannelMessage>> next_message(
        std::size_t max_bytes) = 0;
    // A message that has already arrived, without waiting; none when nothing is there (or when the
    // channel cannot tell without a wait).
    virtual std::optional<client::ChannelMessage> try_message(std::size_t /*max_bytes*/) {
        return std::nullopt;
    }
    // From now on a wait of next_message() also ends with nothing once `*flag` is set and
    // stop_waits() has been called (from any thread) after setting it. False when the channel
    // cannot do that: its waits are then ended by racing them with another wait.
    virtual bool stop_waits_on(const std::atomic<bool>* /*flag*/) { return false; }
    virtual void stop_waits() {}
    virtual boost::asio::awaitable<Status> write(std::string data) = 0;
    virtual boost::asio::awaitable<Status> change_window_size(std::uint32_t cols, std::uint32_t rows) = 0;
    virtual boost::asio::awaitable<Status> send_break(std::uint32_t milliseconds) = 0;
    virtual boost::asio::awaitable<void> close() = 0;
    // On the connection, under its lock: a request the server answers; waits for the answer.
    virtual boost::asio::awaitable<Status> ping() = 0;
    // On the connection, under its lock: a new key exchange.
    virtual boost::asio::awaitable<Status> rekey() = 0;
    // Why this side gave the connection up (a server that stopped answering); none otherwise.
    virtual std::optional<std::string> connection_end_reason() const { return std::nullopt; }
};

// `channel` of the connection `handle` (whose Client does the ping and the re-key).
std::unique_ptr<ShellChannel> make_shell_channel(std::unique_ptr<client::Channel> channel,
                                                 std::shared_ptr<SharedConnection> handle);

}  // namespace quorv::ssh::shell
