// Whether the far end of a forwarded connection's local socket is still there, watched while its
// channel is being opened: a client that gives up (closes or resets its connection) ends the wait
// for the server's answer instead of leaving it to run to its time limit.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>

namespace quorv::ssh::forwarding {

// Returns once the other end has closed its sending side or reset the connection; returns too when
// cancelled. Reads nothing: bytes the other end sends meanwhile stay in the socket for its next
// reader. While such bytes wait unread, a TCP socket's end is seen from its connection state
// (looked at four times a second); a Unix socket's is then no longer watched.
boost::asio::awaitable<void> until_peer_gone(boost::asio::ip::tcp::socket& socket);
boost::asio::awaitable<void> until_peer_gone(boost::asio::local::stream_protocol::socket& socket);

// Returns only when cancelled: for ends that have no such watch.
boost::asio::awaitable<void> until_cancelled();

}  // namespace quorv::ssh::forwarding
