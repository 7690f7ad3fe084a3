// Opening an RFB connection: TCP to a host and port (names resolved), TCP no-delay, then the
// handshake. The time limit around it is the caller's.
#pragma once

#include "core/result.hpp"
#include "vnc/rfb/client.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace quorv::vnc::rfb {

// Runs on the calling coroutine's executor (make it a strand: the client's calls must share it). A
// TCP failure is "Could not get to " + host + ":" + port + ": " + the socket error's text; a failure
// to switch on no-delay is ignored; handshake failures are the client's (see errors.hpp).
boost::asio::awaitable<Result<std::shared_ptr<Client>>> open_client(std::string host, std::uint16_t port,
                                                                    ClientSettings settings);

}  // namespace quorv::vnc::rfb
