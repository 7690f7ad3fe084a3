// One SSH channel of a Client: reads and writes on the session's strand, end of file, close and
// the exit status that the server reports.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/transport.hpp"

namespace quorv::ssh::client {

class SessionCore;
struct ChannelState;

class Channel {
  public:
    Channel(std::shared_ptr<SessionCore> core, std::shared_ptr<ChannelState> state);
    ~Channel();  // closes and frees the channel on the session's strand
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Up to `buffer.size()` bytes of the channel's output (stderr when asked); 0 at end of file.
    boost::asio::awaitable<Result<std::size_t>> read(std::span<char> buffer, bool stderr_stream = false);
    // Writes all of `data`, in as many pieces as the window allows.
    boost::asio::awaitable<Status> write(std::string data);
    boost::asio::awaitable<Status> send_eof();
    // Starts `command` on a session channel.
    boost::asio::awaitable<Status> exec(std::string command);
    // Waits for the exit status; none when the channel closed without one.
    boost::asio::awaitable<std::optional<int>> exit_status();
    // Closes the channel (harmless when already closed).
    boost::asio::awaitable<void> close();

    const std::shared_ptr<SessionCore>& core() const { return core_; }
    const std::shared_ptr<ChannelState>& state() const { return state_; }

  private:
    std::shared_ptr<SessionCore> core_;
    std::shared_ptr<ChannelState> state_;
};

// Relays `channel` to one end of a socketpair on the session's strand and gives the other end
// as a Transport (a jump host's channel carries the next hop's session). The relay ends, and the
// channel is closed, when either side ends or when the Transport's keep-alive is dropped.
Result<Transport> channel_transport(std::unique_ptr<Channel> channel);

// Puts a socketpair in front of `transport` that yields its surplus bytes first, then the
// transport's own; the returned transport's keep-alive holds the relay.
Result<Transport> splice_surplus(boost::asio::any_io_executor executor, Transport transport);

}  // namespace quorv::ssh::client
