// The byte stream beneath a page's WebSocket: the TCP socket, with room to gather the frames of a
// burst of messages into one socket write. Before the WebSocket writes a frame that has more queued
// behind it, the connection asks to hold that frame's bytes: they are copied aside and the write
// completes at once. The next write that is not held (the burst's last frame, a larger one, or one
// of Beast's own control frames) carries everything held before its own bytes, so the bytes reach
// the socket in the order the WebSocket wrote them. The WebSocket never has two writes under way,
// and this stream writes nothing on its own, so no write of it ever overlaps another.
// It also notes when the WebSocket last began a read: right after it took the page's last bytes
// in, so the page's keep-alive tells a silent page from that, without a timer set at every read.
//
//   ws.next_layer().hold(frame_bytes);  // the next frame is gathered
//   ws.async_write(buffers, handler);   // completes at once; sent with the next frame not held
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_cat.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace quorv::shell {

class GatheringStream {
  public:
    // The bare socket: the WebSocket keeps its own timer for its handshakes' time limits.
    using next_layer_type = boost::asio::ip::tcp::socket;
    using executor_type = next_layer_type::executor_type;

    explicit GatheringStream(next_layer_type stream) : next_(std::move(stream)) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    next_layer_type& next_layer() noexcept { return next_; }
    const next_layer_type& next_layer() const noexcept { return next_; }

    // The next `bytes` written are gathered (0: none). On the WebSocket's executor, between its
    // writes.
    void hold(std::size_t bytes) noexcept { hold_ = bytes; }
    // Bytes gathered and not yet on the socket.
    std::size_t gathered() const noexcept { return gathered_.size(); }

    // When the last read began (the stream's creation before the first).
    std::chrono::steady_clock::time_point last_read() const noexcept { return last_read_; }

    template <class Buffers, class Handler>
    auto async_read_some(const Buffers& buffers, Handler&& handler) {
        last_read_ = std::chrono::steady_clock::now();
        return next_.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
            WriteStart{this}, token, buffers);
    }

  private:
    struct WriteStart {
        GatheringStream* stream;
        template <class Handler, class Buffers>
        void operator()(Handler&& handler, const Buffers& buffers) const {
            stream->start_write(std::forward<Handler>(handler), buffers);
        }
    };

    template <class Handler, class Buffers>
    void start_write(Handler&& incoming, const Buffers& buffers) {
        std::decay_t<Handler> handler(std::forward<Handler>(incoming));
        namespace asio = boost::asio;
        const std::size_t size = asio::buffer_size(buffers);
        if (hold_ > 0) {
            hold_ -= std::min(hold_, size);
            const std::size_t at = gathered_.size();
            gathered_.resize(at + size);
            asio::buffer_copy(asio::buffer(gathered_.data() + at, size), buffers);
            // Completed after this call returns, as every asynchronous operation is.
            auto executor = asio::get_associated_executor(handler, next_.get_executor());
            asio::post(executor, boost::beast::bind_front_handler(std::move(handler),
                                                                  boost::beast::error_code{}, size));
            return;
        }
        if (gathered_.empty()) {
            next_.async_write_some(buffers, std::move(handler));
            return;
        }
        // What was gathered goes first, in the same write; the write gives back only the caller's
        // bytes as written.
        auto carried = std::make_shared<std::string>(std::move(gathered_));
        gathered_.clear();
        auto executor = asio::get_associated_executor(handler, next_.get_executor());
        asio::async_write(
            next_, boost::beast::buffers_cat(asio::const_buffer(carried->data(), carried->size()), buffers),
            asio::bind_executor(executor, [handler = std::move(handler), carried, size](
                                              boost::beast::error_code ec, std::size_t) mutable {
                std::move(handler)(ec, ec ? std::size_t{0} : size);
            }));
    }

    next_layer_type next_;
    std::string gathered_;
    std::size_t hold_ = 0;
    std::chrono::steady_clock::time_point last_read_ = std::chrono::steady_clock::now();
};

// The WebSocket's close handshake ends on the TCP socket beneath.
inline void teardown(boost::beast::role_type role, GatheringStream& stream, boost::beast::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, GatheringStream& stream, TeardownHandler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace quorv::shell
