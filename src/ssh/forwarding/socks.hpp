// The SOCKS server of a dynamic forward: SOCKS4, SOCKS4a and SOCKS5, the CONNECT command only,
// no authentication. Works over any byte stream (an accepted socket, a server-opened channel).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "ssh/forwarding/stream_copy.hpp"

namespace quorv::ssh::forwarding {

// What the client asked to be connected to, and the version whose final reply it is owed.
struct SocksRequest {
    std::string host;
    std::uint16_t port = 0;
    std::uint8_t version = 5;  // 4 or 5
    bool operator==(const SocksRequest&) const = default;
};

// Reads one request and writes the method selection (SOCKS5) or the refusal the protocol asks for.
// Fails with "not a SOCKS request", "SOCKS4: only CONNECT", "SOCKS5: no acceptable method",
// "SOCKS5: only CONNECT", "SOCKS5: bad address type", or the stream's own I/O error.
boost::asio::awaitable<Result<SocksRequest>> serve_socks_proxy(ByteStream& stream);

// The final answer: 8 bytes for version 4 (0x5A granted, 0x5B refused), 10 bytes otherwise (REP 0x00
// or 0x05, bound address 0.0.0.0:0).
boost::asio::awaitable<Status> send_socks_reply(ByteStream& stream, std::uint8_t version, bool opened);

// The bytes before the next zero byte, at most 256 of them: a longer string is cut there and the
// rest (its zero included) is left in the stream. The end of the stream is an error.
boost::asio::awaitable<Result<std::string>> read_socks_string(ByteStream& stream);

}  // namespace quorv::ssh::forwarding
