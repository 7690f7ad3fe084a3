/*
 * Wraps a connected Unix-domain stream socket as a ByteStream, reached either by connecting to a
 * path or by adopting an open descriptor. Both routes end in a SocketStream, which owns the socket
 * from then on. Its reads and writes are coroutines that report ordinary failures as error
 * results, but rethrow a cancelled operation as an exception, so cancellation unwinds the caller
 * instead of looking like a broken connection.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/buffer.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "net/byte_stream.hpp"

namespace quorv::net {

namespace asio = boost::asio;
using local_socket = asio::local::stream_protocol::socket;

namespace {

class SocketStream final : public ByteStream {
  public:
    explicit SocketStream(local_socket socket) : socket_(std::move(socket)) {}

    // A result of 0 means the peer is gone; an empty `into` also gives 0, so pass room for at
    // least one byte. The memory behind `into` must stay valid until the coroutine finishes.
    asio::awaitable<Result<std::size_t>> read_some(std::span<char> into) override {
        boost::system::error_code ec;
        const std::size_t n = co_await socket_.async_read_some(asio::buffer(into.data(), into.size()),
                                                               asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        // A reset counts as an ordinary end of stream, so callers handle one kind of hang-up.
        if (ec == asio::error::eof || ec == asio::error::connection_reset) co_return std::size_t{0};
        if (ec) co_return make_error(Errc::io, "Reading from the connection failed: " + ec.message() + ".");
        co_return n;
    }

    asio::awaitable<Status> write_all(std::string_view bytes) override {
        boost::system::error_code ec;
        // async_write repeats partial writes until the whole buffer is sent. After an error, part
        // of `bytes` may already have gone out. A second write must not start before this one
        // ends, or their bytes could interleave.
        co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return make_error(Errc::io, "Writing to the connection failed: " + ec.message() + ".");
        co_return ok_status();
    }

    bool unusable() override {
        if (!socket_.is_open()) return true;
        char byte = 0;
        // Peeking without waiting leaves any byte in the queue. An idle, healthy connection gives
        // -1 with EAGAIN, which reads as usable.
        const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        return true;  // 0: closed; 1: bytes nobody asked for
    }

    void close() noexcept override {
        boost::system::error_code ignored;
        socket_.shutdown(local_socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    asio::any_io_executor executor() override { return socket_.get_executor(); }

    void rebind(const asio::any_io_executor& executor) override {
        // An asio socket is tied to its context, so only a change of context needs work. Another
        // executor on the same context leaves the old one in place.
        if (!socket_.is_open() || &asio::query(socket_.get_executor(), asio::execution::context) ==
                                      &asio::query(executor, asio::execution::context))
            return;
        boost::system::error_code ec;
        // release() cancels pending operations, so rebind between reads and writes, not during
        // one.
        const int fd = socket_.release(ec);
        if (ec) {
            close();
            return;
        }
        local_socket moved(executor);
        moved.assign(asio::local::stream_protocol(), fd, ec);
        if (ec) {
            ::close(fd);
            return;
        }
        socket_ = std::move(moved);
    }

  private:
    local_socket socket_;
};

}  // namespace

asio::awaitable<Result<ByteStreamPtr>> connect_unix_socket(std::string path) {
    local_socket socket(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    co_await socket.async_connect(asio::local::stream_protocol::endpoint(path),
                                  asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) co_return make_error(Errc::network, "Could not connect to " + path + ": " + ec.message() + ".");
    co_return ByteStreamPtr(std::make_unique<SocketStream>(std::move(socket)));
}

// Takes over `fd` in either outcome: on failure it is closed here, so the caller must not close it
// again.
Result<ByteStreamPtr> adopt_stream_socket(asio::any_io_executor executor, int fd) {
    local_socket socket(executor);
    boost::system::error_code ec;
    socket.assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        return make_error(Errc::io, "The connection could not be used: " + ec.message() + ".");
    }
    return ByteStreamPtr(std::make_unique<SocketStream>(std::move(socket)));
}

}  // namespace quorv::net
