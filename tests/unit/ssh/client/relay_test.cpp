// The socket relays of the client: a reader that has gone is an error of the relay, never a
// signal that ends the process.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "runtime/runtime.hpp"
#include "ssh/base/fd.hpp"
#include "ssh/base/transport.hpp"
#include "ssh/client/channel.hpp"

namespace quorv::ssh::client {
namespace {

TEST(RelayTest, ASplicedTransportWhoseReaderHasGoneDoesNotRaiseSigpipe) {
    // The default disposition: a write to a closed socket with plain write() would end the test.
    std::signal(SIGPIPE, SIG_DFL);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd server(pair[1]);
    runtime::Runtime rt(2);
    Transport transport;
    transport.fd = UniqueFd(pair[0]);
    transport.surplus = std::string(64 * 1024, 's');
    auto spliced = splice_surplus(rt.executor(), std::move(transport));
    ASSERT_TRUE(spliced) << spliced.message();
    spliced->fd = UniqueFd();  // the reader goes at once

    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) {
        if (::send(server.get(), block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SUCCEED();  // still alive
}

}  // namespace
}  // namespace quorv::ssh::client
