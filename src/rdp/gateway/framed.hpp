// The framed transport of a gateway connection: reads exactly one PDU at a time as a hint
// delimits it, keeping the bytes read beyond it; writes byte buffers whole.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "rdp/gateway/rdcleanpath.hpp"
#include "rdp/gateway/websocket_stream.hpp"

namespace quorv::rdp::gateway {

using PduHint = std::function<HintAnswer(std::span<const std::uint8_t>)>;

// PDUs of the exchange are small; a gateway that announces more is refused before it is read.
inline constexpr std::size_t kMaxExchangePdu = 8 * 1024 * 1024;

// The RDCleanPath hint, refusing a PDU longer than kMaxExchangePdu.
HintAnswer bounded_rdcleanpath_hint(std::span<const std::uint8_t> bytes);

class FramedTransport {
  public:
    explicit FramedTransport(std::unique_ptr<WebSocketByteStream> stream) : stream_(std::move(stream)) {}

    // The bytes of the next PDU. Fails with "not enough bytes" when the stream ends first and with
    // "detection failed" when the hint refuses the bytes.
    boost::asio::awaitable<Result<std::vector<std::uint8_t>>> read_pdu(const PduHint& hint);
    boost::asio::awaitable<Status> write_all(std::span<const std::uint8_t> bytes);

    // Bytes received but not yet handed out by read_pdu.
    const std::vector<std::uint8_t>& buffered() const { return buffer_; }
    WebSocketByteStream& stream() { return *stream_; }

  private:
    std::unique_ptr<WebSocketByteStream> stream_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace quorv::rdp::gateway
