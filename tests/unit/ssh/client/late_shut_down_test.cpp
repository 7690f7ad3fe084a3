// A session whose transport libssh has already closed (a failed key exchange closes it at once)
// is shut down later, on its strand. By then the process may have given the same descriptor
// number to the next connection: the late shut-down must leave that connection alone.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <array>
#include <memory>

#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client {
namespace {

namespace asio = boost::asio;

TEST(SessionLateShutDown, LeavesTheNextConnectionOnTheSameDescriptorNumberAlone) {
    asio::io_context context;
    std::array<int, 2> first{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, first.data()), 0);
    auto core = std::make_shared<SessionCore>(context.get_executor(), ConnectionLogSink{}, 0);
    core->attach_fd(first[0]);
    // libssh ends the failed exchange and closes its descriptor...
    const int number = first[0];
    ASSERT_EQ(::close(number), 0);
    // ...and the next connection is given the same number before the shut-down has run.
    std::array<int, 2> next{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, next.data()), 0);
    if (next[0] != number) {
        ASSERT_EQ(::dup2(next[0], number), number);
        ::close(next[0]);
        next[0] = number;
    }
    core->shut_down();
    context.run();

    EXPECT_EQ(::send(next[1], "banner", 6, MSG_NOSIGNAL), 6) << "the next connection was shut down";
    std::array<char, 16> got{};
    EXPECT_EQ(::recv(next[0], got.data(), got.size(), MSG_DONTWAIT), 6)
        << "the next connection was shut down";
    EXPECT_EQ(::send(next[0], "reply", 5, MSG_NOSIGNAL), 5) << "the next connection was shut down";
    // The first connection's own peer sees it end.
    EXPECT_EQ(::recv(first[1], got.data(), got.size(), MSG_DONTWAIT), 0);
    for (int fd : {first[1], next[0], next[1]}) ::close(fd);
}

}  // namespace
}  // namespace quorv::ssh::client
