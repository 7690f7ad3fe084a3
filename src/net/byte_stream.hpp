// The byte stream an HTTP/1.1 connection runs over: a Unix-domain socket here, and whatever else
// carries bytes both ways (an SSH channel relayed to a socketpair, a TLS session). The HTTP client
// only reads, writes, looks whether the other end has gone, and closes.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"

namespace quorv::net {

class ByteStream {
  public:
    virtual ~ByteStream() = default;

    // Waits for bytes and reads what has arrived into `into` (at least one byte); 0 once the other
    // end has closed its side. Fails with a sentence of kind `io` when the stream breaks. A wait
    // that is cancelled (a deadline) throws system_error(operation_aborted), as here in
    // write_all and in the connection below.
    virtual boost::asio::awaitable<Result<std::size_t>> read_some(std::span<char> into) = 0;
    // Writes every byte of `bytes`.
    virtual boost::asio::awaitable<Status> write_all(std::string_view bytes) = 0;
    // True when the stream cannot serve a new request, looked at without waiting: the other end
    // has closed it or broken it, or sent bytes nobody asked for.
    virtual bool unusable() = 0;
    // Closes the stream at once; waiting reads and writes end with an error.
    virtual void close() noexcept = 0;
    virtual boost::asio::any_io_executor executor() = 0;
    // Moves the stream's waits onto the context of `executor`, so that they complete on that
    // context's own threads (a task on a connection loop taking over a connection another context
    // opened). Only between requests, with no read or write under way. A stream that cannot move
    // stays where it is; one that fails to move is closed (and so unusable).
    virtual void rebind(const boost::asio::any_io_executor& executor) { (void)executor; }
};

using ByteStreamPtr = std::unique_ptr<ByteStream>;

// A connection to the Unix-domain socket at `path`. Failure: "Could not connect to {path}: {reason}".
boost::asio::awaitable<Result<ByteStreamPtr>> connect_unix_socket(std::string path);

// Takes over `fd`, a connected stream socket (one end of a socketpair, say), for `executor`. The
// descriptor is closed by the stream, also when this fails.
Result<ByteStreamPtr> adopt_stream_socket(boost::asio::any_io_executor executor, int fd);

}  // namespace quorv::net
