// The byte relay behind every forwarded connection: two byte streams copied both ways until both
// directions have ended, or until the connection has carried nothing for its idle limit.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "core/result.hpp"
#include "runtime/use_tuple.hpp"

namespace quorv::ssh::client {
class Channel;
}

namespace quorv::ssh::forwarding {

// One end of a forwarded connection: a socket, a pipe, or an SSH channel. A read and a write may
// be in flight at the same time (one per direction); each may be cancelled.
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Up to `buffer.size()` bytes; 0 at the end of the stream.
    virtual boost::asio::awaitable<Result<std::size_t>> read(std::span<char> buffer) = 0;
    // The next bytes, read into `buffer`; or, from a stream that holds what it read itself (an SSH
    // channel), where it holds them, as much as that is (valid until its next read). Empty at the end
    // of the stream. The copy reads this way.
    virtual boost::asio::awaitable<Result<std::span<const char>>> read_some(std::span<char> buffer);
    // Writes all of `data`.
    virtual boost::asio::awaitable<Status> write(std::span<const char> data) = 0;
    // Ends the sending side (a socket's half-close, a channel's end of data).
    virtual boost::asio::awaitable<Status> shutdown_write() = 0;
    // Returns once the other end has reset the stream (nothing is read; its end of data alone is
    // not its end), or when cancelled; a stream that cannot tell returns only when cancelled. Not
    // while a read runs.
    virtual boost::asio::awaitable<void> until_peer_gone();
};

// No value: the connection may stay idle for ever.
using IdleLimit = std::optional<std::chrono::nanoseconds>;

// Bytes read at once in each direction: a direction starts small and doubles its buffer each time
// a read fills it, up to the largest, so that the many quiet connections of a SOCKS proxy hold
// little and a bulk transfer moves large pieces.
inline constexpr std::size_t kCopyBufferFirstSize = 16 * 1024;
inline constexpr std::size_t kCopyBufferSize = 256 * 1024;

// Copies both ways until both directions have ended (each shuts its destination down at the end of
// its source, or after a failed read or write), or until no byte was read in either direction for
// `idle_timeout` (checked once a second; then both directions are dropped where they stand and one
// INFO line is logged). Never fails; the streams are closed when it returns.
boost::asio::awaitable<void> copy_forwarded_stream(std::unique_ptr<ByteStream> first,
                                                   std::unique_ptr<ByteStream> second,
                                                   IdleLimit idle_timeout);

// Writes all of `data` to a socket, as much at a time as the socket takes (asio's async_write would
// cut a large buffer into writes of 64 KiB each). Cancellable; the error that ended it, if any.
template <class Socket>
boost::asio::awaitable<boost::system::error_code> write_whole(Socket& socket, std::span<const char> data) {
    while (!data.empty()) {
        auto [ec, n] = co_await socket.async_write_some(boost::asio::buffer(data.data(), data.size()),
                                                        runtime::kUseTuple);
        if (ec) co_return ec;
        data = data.subspan(n);
    }
    co_return boost::system::error_code();
}

// The streams of the ends that forwarding meets; a TCP socket is set to send without delay.
std::unique_ptr<ByteStream> tcp_stream(boost::asio::ip::tcp::socket socket);
std::unique_ptr<ByteStream> unix_stream(boost::asio::local::stream_protocol::socket socket);
std::unique_ptr<ByteStream> channel_stream(std::unique_ptr<client::Channel> channel);

}  // namespace quorv::ssh::forwarding
