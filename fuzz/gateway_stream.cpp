// libFuzzer target: what an RDP gateway sends once its WebSocket is open, as the connection reads
// it: the WebSocket frames (binary and text messages, fragments, pings, pongs, close, lengths of
// each size form, masks the server must not set) read into the RDP byte stream, the framed
// transport cutting that stream into the RDCleanPath answer by the bounded hint, the answer's
// decoding, its kind and its X.224 confirm, and then the rest of the stream read as the session
// reads it. The gateway's side answers the client's opening handshake as a WebSocket server does,
// then sends the input's bytes raw and closes. The target asks only that nothing crashes, leaks or
// runs past the fuzzer's time and memory limits.
//
// Seeds (fuzz/seeds/gateway_stream/), the frames a gateway sends (RFC 6455 server frames, never
// masked) carrying answers shaped as the Devolutions Gateway sends them:
//   response-one-frame     an RDCleanPath response (version, X.224 confirm, certificate chain,
//                          server address) in one binary frame, then the first TLS bytes
//   response-fragmented    the same answer cut into a binary frame and two continuation frames,
//                          with a ping between them
//   error-then-close       an RDCleanPath general error, then a close frame with status 1000
//   long-length            an answer in a frame of the 16-bit length form, then a frame of the
//                          64-bit form cut short by the close
//   masked                 a frame masked as a client's would be (the client must refuse it)
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "peer_bytes.hpp"
#include "rdp/gateway/framed.hpp"
#include "rdp/gateway/rdcleanpath.hpp"
#include "rdp/gateway/websocket_stream.hpp"
#include "rdp/gateway/x224.hpp"

using namespace quorv;
using namespace quorv::rdp::gateway;
using boost::asio::ip::tcp;

namespace {

// Bytes the session reads after the exchange before the target stops (more than any input holds).
constexpr std::size_t kReadAfterExchange = 1 << 20;

boost::asio::awaitable<void> gateway(tcp::socket& socket, std::span<const std::uint8_t> bytes) {
    boost::beast::websocket::stream<tcp::socket&> ws(socket);
    auto [ec] = co_await ws.async_accept(runtime::kUseTuple);
    if (ec) co_return;
    co_await fuzzing::send_then_drain(socket, bytes);
}

boost::asio::awaitable<void> client(tcp::socket& socket) {
    auto opened = co_await WebSocketByteStream::handshake(std::move(socket), "ws", "gateway.example",
                                                          "gateway.example:7171", "/jet/rdp");
    if (!opened) co_return;
    FramedTransport transport(std::move(*opened));
    auto pdu = co_await transport.read_pdu(bounded_rdcleanpath_hint);
    if (!pdu) co_return;
    if (auto answer = decode_rdcleanpath(*pdu)) {
        if (auto kind = classify_rdcleanpath(*answer)) {
            if (const auto* negotiation = std::get_if<KindNegotiationError>(&*kind))
                (void)decode_connection_confirm(negotiation->x224_connection_pdu);
            if (const auto* response = std::get_if<KindResponse>(&*kind);
                response && response->x224_connection_pdu)
                (void)decode_connection_confirm(*response->x224_connection_pdu);
        }
    }
    std::array<std::uint8_t, 4096> chunk{};
    for (std::size_t read = 0; read < kReadAfterExchange;) {
        auto got = co_await transport.stream().read_some(chunk);
        if (!got || *got == 0) break;
        read += *got;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    fuzzing::run_against_peer([](tcp::socket& socket) { return client(socket); },
                              [bytes](tcp::socket& socket) { return gateway(socket, bytes); });
    return 0;
}
