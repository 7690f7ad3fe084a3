#include "ssh/forwarding/peer_gone.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <cerrno>
#include <chrono>

#include "runtime/use_tuple.hpp"

namespace quorv::ssh::forwarding {

namespace asio = boost::asio;

namespace {

constexpr auto kStateLook = std::chrono::milliseconds(250);

enum class Peek { ended_sending, reset, bytes_wait, nothing };

Peek peek(int fd) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return Peek::ended_sending;
    if (n > 0) return Peek::bytes_wait;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Peek::nothing;
    return Peek::reset;  // reset, or the socket is no longer usable
}

// The other end reset the connection (or the socket is no longer usable). Its end of sending alone
// (this side in CLOSE_WAIT) is not its end: a client that half-closes after its request still
// waits for the answer.
bool tcp_peer_reset(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return true;
    return info.tcpi_state == TCP_CLOSE;
}

template <class Socket>
asio::awaitable<void> watch(Socket& socket, bool tcp) {
    for (;;) {
        auto [ec] = co_await socket.async_wait(Socket::wait_read, runtime::kUseTuple);
        if (ec) co_return;
        const Peek seen = peek(socket.native_handle());
        if (seen == Peek::reset) co_return;
        if (seen == Peek::bytes_wait || seen == Peek::ended_sending) break;
    }
    // From here the socket stays readable (bytes wait, or its end of data does): a reset is seen
    // from the connection's state.
    if (!tcp) {
        co_await until_cancelled();
        co_return;
    }
    asio::steady_timer pause(socket.get_executor());
    while (!tcp_peer_reset(socket.native_handle())) {
        pause.expires_after(kStateLook);
        auto [ec] = co_await pause.async_wait(runtime::kUseTuple);
        if (ec) co_return;
    }
}

}  // namespace

asio::awaitable<void> until_peer_gone(asio::ip::tcp::socket& socket) {
    co_await watch(socket, true);
}

asio::awaitable<void> until_peer_gone(asio::local::stream_protocol::socket& socket) {
    co_await watch(socket, false);
}

asio::awaitable<void> until_cancelled() {
    asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    (void)co_await never.async_wait(runtime::kUseTuple);
}

}  // namespace quorv::ssh::forwarding
