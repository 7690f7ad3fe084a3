// One connection accepted by a local or dynamic forward: the SOCKS step for a dynamic target, the
// channel through the connection (opened with a time limit, given up when the client leaves), the owed SOCKS
// reply, and the copy.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "ssh/base/live.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/forwarding/forward_records.hpp"

namespace quorv::ssh::forwarding {

// Given to an open on behalf of a local client: returns once that client has gone away (see
// ByteStream::until_peer_gone), which gives the open up.
using ClientGone = std::function<boost::asio::awaitable<void>()>;

// Opens "direct-tcpip" to host:port with the originator. The open waits for the server's answer
// alongside the connection's other traffic (other channels and other opens are not held meanwhile)
// for at most kServerAnswerLimit (then the sentence says it timed out, not that the server
// refused), and is given up at once when `gone` returns first (kind cancelled). The channel of an
// open given up is closed once the server answers. The error text is the SSH layer's description.
boost::asio::awaitable<Result<std::unique_ptr<client::Channel>>> open_direct_tcpip(
    std::shared_ptr<SharedConnection> handle, std::string host, std::uint16_t port, std::string originator,
    std::uint16_t originator_port, ClientGone gone = {});

// Opens "direct-streamlocal@openssh.com" to a socket path on the server, likewise.
boost::asio::awaitable<Result<std::unique_ptr<client::Channel>>> open_direct_streamlocal(
    std::shared_ptr<SharedConnection> handle, std::string path, ClientGone gone = {});

// Where the forwarded connections of `handle` run: its session's strand, so that the copy's socket
// reads and writes and its channel calls (which run on that strand) hand over to one another
// within one thread instead of waking another worker for each piece; `fallback` when the
// connection is not a Client (a test double) or is gone.
boost::asio::any_io_executor forwarding_executor(const std::shared_ptr<SharedConnection>& handle,
                                                 const boost::asio::any_io_executor& fallback);

// Serves one accepted connection to its end; reports only through the log. Run it on
// forwarding_executor(handle, ...), with `accepted` on that executor too.
boost::asio::awaitable<void> serve_forward_connection(boost::asio::ip::tcp::socket accepted,
                                                      boost::asio::ip::tcp::endpoint peer,
                                                      ForwardTarget target, IdleLimit idle_timeout,
                                                      std::shared_ptr<SharedConnection> handle);

}  // namespace quorv::ssh::forwarding
