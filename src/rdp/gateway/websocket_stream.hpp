// The RDP byte stream inside a gateway's WebSocket: the client handshake ("ws", or "wss" over TLS
// with the strict checks' trust roots), writes as one binary message each, and reads that hand
// out the payloads of incoming messages in order. Pings and pongs are answered and skipped, empty
// messages are skipped, a close message is the end of the stream.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/result.hpp"

namespace quorv::rdp::gateway {

class WebSocketByteStream {
  public:
    // The handshake over a connected socket. `scheme` is "ws" or "wss"; `host_and_port` goes into
    // the Host header, `host` is the TLS server name; `target` is the URL's path and query. Fails
    // with the WebSocket or TLS library's sentence.
    static boost::asio::awaitable<Result<std::unique_ptr<WebSocketByteStream>>> handshake(
        boost::asio::ip::tcp::socket socket, std::string scheme, std::string host, std::string host_and_port,
        std::string target);

    ~WebSocketByteStream();
    WebSocketByteStream(const WebSocketByteStream&) = delete;
    WebSocketByteStream& operator=(const WebSocketByteStream&) = delete;

    // Copies bytes of the current message into `buffer`: their count, 0 at the end of the stream
    // (or when `buffer` is empty), or the WebSocket's failure. A read never spans two messages.
    boost::asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buffer);
    // Sends `bytes` as one binary message.
    boost::asio::awaitable<Status> write(std::span<const std::uint8_t> bytes);
    // Bytes of the current message not yet handed out.
    std::size_t pending() const;

    struct Impl;

  private:
    explicit WebSocketByteStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorv::rdp::gateway
