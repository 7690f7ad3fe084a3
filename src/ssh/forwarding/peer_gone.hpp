// Whether the far end of a forwarded connection's local socket is still there, watched while its
// channel is being opened: a client that gives up (resets its connection) ends the wait for the
// server's answer instead of leaving it to run to its time limit. A client's end of sending is not
// its end of listening: one that half-closes after its request is still there.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>

namespace quorv::ssh::forwarding {

// Returns once the other end has reset the connection; returns too when cancelled. Its end of data
// (a half-close, or a close that TCP cannot tell from one) does not end the wait. Reads nothing:
// bytes the other end sends meanwhile stay in the socket for its next reader. Once bytes or the
// end of data wait unread, a TCP socket's reset is seen from its connection state (looked at four
// times a second); a Unix socket's is then no longer watched.
boost::asio::awaitable<void> until_peer_gone(boost::asio::ip::tcp::socket& socket);
boost::asio::awaitable<void> until_peer_gone(boost::asio::local::stream_protocol::socket& socket);

// Returns only when cancelled: for ends that have no such watch.
boost::asio::awaitable<void> until_cancelled();

}  // namespace quorv::ssh::forwarding
