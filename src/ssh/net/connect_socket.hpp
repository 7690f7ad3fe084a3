// The TCP connection of a direct SSH transport (and of a jump chain's first hop), under the
// OpenSSH networking options. Every failure is one sentence naming the step and the address; after
// the last attempt the error carries the text of the last failure ("no address" when no address
// was tried).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "ssh/base/transport.hpp"
#include "ssh/net/socket_options.hpp"

namespace quorv::ssh::net {

// Connects to `host` (a name or an IP literal) and `port`. Attempts: ConnectionAttempts (0 counts
// as 1), one second apart, the name resolved anew each time; the allowed addresses are tried in
// order and the first connected one wins. `interactive` (terminal connections) sets TCP_NODELAY and
// the interactive IPQoS value; other connections get the bulk value. Runs on the caller's
// executor, which must belong to a runtime (names are resolved on its blocking pool). Cancelled
// (an outer time limit), it closes the socket being connected and throws operation_aborted, as
// every cancelled operation of the runtime does.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_socket(std::string host,
                                                                            std::uint16_t port,
                                                                            SocketOptions options,
                                                                            bool interactive);

// One socket to one address under `options` (no attempts, no resolution of the destination).
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_address(
    boost::asio::ip::tcp::endpoint destination, const SocketOptions& options, bool interactive);

// A plain connection to a proxy: every address of `host` in turn, no options. Failure: the
// resolver's text, "could not resolve to any address", or the last connect error's system text.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_plain(std::string host,
                                                                           std::uint16_t port);

// The socket's descriptor as a Transport (non-blocking, close-on-exec, no surplus).
Transport to_transport(boost::asio::ip::tcp::socket socket, std::string surplus = {});

}  // namespace quorv::ssh::net
