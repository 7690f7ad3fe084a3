// Name resolution for SSH connections, never through libssh (whose resolver blocks): IP literals
// are taken as they stand, names go to the system resolver on the runtime's blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh::net {

// The addresses of `host` (a literal, bracketed IPv6 allowed, or a name) with `port`, in the
// resolver's order. Failure: "could not resolve {host}: {resolver's reason}". Must be awaited on a
// runtime worker (the lookup runs on that runtime's blocking pool).
boost::asio::awaitable<Result<std::vector<boost::asio::ip::tcp::endpoint>>> resolve_host(std::string host,
                                                                                         std::uint16_t port);

// The same lookup of a name, blocking (for code already on the blocking pool).
Result<std::vector<boost::asio::ip::tcp::endpoint>> resolve_name_blocking(const std::string& host,
                                                                          std::uint16_t port);

}  // namespace quorv::ssh::net
