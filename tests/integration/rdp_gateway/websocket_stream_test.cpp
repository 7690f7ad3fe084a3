#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "integration/rdp_gateway/gateway_peer.hpp"
#include "rdp/gateway/attempt.hpp"
#include "rdp/gateway/websocket_stream.hpp"

namespace quorv::rdp::gateway {
namespace {

namespace asio = boost::asio;

asio::awaitable<Result<std::unique_ptr<WebSocketByteStream>>> open_stream(std::uint16_t port,
                                                                          std::string path) {
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
    co_return co_await WebSocketByteStream::handshake(std::move(socket), "ws", "127.0.0.1",
                                                      "127.0.0.1:" + std::to_string(port), path);
}

// The peer's /stream: a 10 000-byte binary message, a ping, a pong, an empty binary message,
// "abc" (binary), "xyz" (text), a close message.
TEST(WebSocketByteStream, MessagesBecomeTheByteStream) {
    auto peer = testing::GatewayPeer::start();
    ASSERT_TRUE(peer);
    asio::io_context io;
    StopSignal stop;
    auto opened = run_until_stopped(io, open_stream(peer->ws_port(), "/stream"), stop);
    ASSERT_TRUE(opened && opened->ok());
    auto& stream = ***opened;
    std::vector<std::uint8_t> buffer(4096);
    auto read = [&](std::span<std::uint8_t> into) {
        auto n = run_until_stopped(io, stream.read_some(into), stop);
        EXPECT_TRUE(n && n->ok());
        return n && n->ok() ? **n : std::size_t{999999};
    };
    std::vector<std::uint8_t> got;
    const std::size_t sizes[] = {4096, 4096, 1808};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(read(buffer), sizes[i]) << "read " << i;
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(sizes[i]));
        if (i == 0) {
            // A full (empty) caller buffer while bytes are pending: nothing copied, nothing lost.
            EXPECT_EQ(read(std::span<std::uint8_t>()), 0U);
            EXPECT_EQ(stream.pending(), 5904U);
        }
    }
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i % 251) << "byte " << i;
    // Ping, pong and the empty message are not seen; a read never joins two messages.
    ASSERT_EQ(read(buffer), 3U);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "abc");
    // The text message's bytes are still delivered in full before the close is seen.
    ASSERT_EQ(read(std::span(buffer).first(2)), 2U);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2), "xy");
    ASSERT_EQ(read(buffer), 1U);
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_EQ(read(buffer), 0U);
    EXPECT_EQ(read(buffer), 0U);
}

}  // namespace
}  // namespace quorv::rdp::gateway
