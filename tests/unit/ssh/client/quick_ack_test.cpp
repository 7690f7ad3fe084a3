// Which transports the session's pump asks to acknowledge at once: TCP sockets, never pipes or
// socket pairs (a ProxyCommand's or a jump host's channel).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <memory>

#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client {
namespace {

namespace asio = boost::asio;

// The context is never run, so the answer rests on what attaching the descriptor alone finds out;
// no handler gets a turn before the question is put.
bool attached_acknowledges_at_once(int fd) {
    asio::io_context context;
    auto core = std::make_shared<SessionCore>(context.get_executor(), ConnectionLogSink{}, 0);
    core->attach_fd(fd);
    return core->acknowledges_at_once();
}

TEST(SessionQuickAck, OnlyATcpTransportIsAskedToAcknowledgeAtOnce) {
    asio::io_context context;
    // Port 0 lets the system pick a free port, so the real one has to be read back through
    // local_endpoint() before connecting.
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket client(context);
    // A blocking connect before accept() works on one thread because the kernel completes the
    // handshake for a listening socket and keeps the connection in its backlog.
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket served = acceptor.accept();
    EXPECT_TRUE(attached_acknowledges_at_once(client.native_handle()));

    // A socket pair is a stream socket too, so being a stream socket is not enough for a yes; the
    // pipe covers a descriptor that is no socket at all.
    std::array<int, 2> pair{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()), 0);
    EXPECT_FALSE(attached_acknowledges_at_once(pair[0]));
    std::array<int, 2> pipe_ends{};
    ASSERT_EQ(::pipe(pipe_ends.data()), 0);
    EXPECT_FALSE(attached_acknowledges_at_once(pipe_ends[0]));
    for (int fd : {pair[0], pair[1], pipe_ends[0], pipe_ends[1]}) ::close(fd);
}

}  // namespace
}  // namespace quorv::ssh::client
