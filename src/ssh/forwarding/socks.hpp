// The SOCKS server of a dynamic forward: SOCKS4, SOCKS4a and SOCKS5, the CONNECT command only,
// no authentication. Works over any byte stream (an accepted socket, a server-opened channel).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// The most bytes a SOCKS4 user ID or SOCKS4a host name may hold (a SOCKS5 name holds at most 255:
// its length is one byte).
inline constexpr std::size_t kSocksStringMax = 256;
inline constexpr std::string_view kSocksStringTooLongText =
    "The SOCKS4 request holds a user ID or host name longer than 256 bytes.";
// The failure of a request that the client ended before it was whole (a name shorter than its
// length byte says, a string without its zero byte, ...).
inline constexpr std::string_view kSocksCutShortText =
    "The client closed the connection before its SOCKS request was complete.";

// How long a client may take to send its whole request once it has connected.
inline constexpr std::chrono::seconds kSocksRequestLimit{30};
inline constexpr std::string_view kSocksSilentText =
    "The SOCKS client sent no whole request within 30 seconds of connecting.";

// Reads one request and writes the method selection (SOCKS5) or the refusal the protocol asks for.
// Fails with "not a SOCKS request", "SOCKS4: only CONNECT", "SOCKS5: no acceptable method",
// "SOCKS5: only CONNECT", "SOCKS5: bad address type", kSocksCutShortText, or the stream's own I/O
// error. A request that names no host (an empty SOCKS5 or SOCKS4a name, which would be taken for
// the server's "localhost") or holds a string past kSocksStringMax is refused with the protocol's
// refusal (SOCKS5 REP 0x04, SOCKS4 CD 0x5B) and "SOCKS5: the host name is empty",
// "SOCKS4a: the host name is empty", "SOCKS4: the user ID is longer than 256 bytes" or
// "SOCKS4a: the host name is longer than 256 bytes"; at most one byte past the limit is read.
// The request must be whole within `limit` (a client that connects and says nothing holds a task
// and a socket): past it the reading ends with Errc::timeout and kSocksSilentText.
boost::asio::awaitable<Result<SocksRequest>> serve_socks_proxy(
    ByteStream& stream, std::chrono::steady_clock::duration limit = kSocksRequestLimit);

// The final answer: 8 bytes for version 4 (0x5A granted, 0x5B refused), 10 bytes otherwise (REP 0x00
// or 0x05, bound address 0.0.0.0:0).
boost::asio::awaitable<Status> send_socks_reply(ByteStream& stream, std::uint8_t version, bool opened);

// The bytes before the next zero byte, at most kSocksStringMax of them: a longer string fails
// (Errc::refused, kSocksStringTooLongText) once the byte past the limit has been read, the only
// one of it read past the limit. The end of the stream fails with kSocksCutShortText.
boost::asio::awaitable<Result<std::string>> read_socks_string(ByteStream& stream);

}  // namespace quorv::ssh::forwarding
