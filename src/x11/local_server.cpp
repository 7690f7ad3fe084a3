#include "x11/local_server.hpp"

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"

namespace quorv::x11 {

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "quorv_lib::ssh::xserver";
constexpr auto kProbeLimit = 300ms;

asio::awaitable<bool> connect_unix(asio::local::stream_protocol::socket& socket, std::string name) {
    try {
        co_await socket.async_connect(asio::local::stream_protocol::endpoint(name), asio::use_awaitable);
        co_return true;
    } catch (const boost::system::system_error&) {
        co_return false;
    }
}

asio::awaitable<bool> connect_tcp(asio::ip::tcp::socket& socket, std::uint16_t port) {
    try {
        co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
        co_return true;
    } catch (const boost::system::system_error&) {
        co_return false;
    }
}

// The process at the other end of a connected Unix socket.
std::optional<pid_t> peer_pid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return std::nullopt;
    return cred.pid;
}

bool known_program(pid_t pid, const std::filesystem::path& proc_root) {
    const auto program = process_program(pid, proc_root);
    return program && is_known_x_server(*program);
}

// Whose is the display's Unix socket (abstract name first, then the socket file)? nullopt: none
// answers; false: something that is not a known X server.
asio::awaitable<std::optional<bool>> probe_unix(DisplayProbe probe) {
    auto executor = co_await asio::this_coro::executor;
    const std::string file = (probe.socket_folder / fmt::format("X{}", probe.number)).string();
    const std::array<std::string, 2> names{std::string(1, '\0') + file, file};
    for (const std::string& name : names) {
        asio::local::stream_protocol::socket socket(executor);
        auto attempt = connect_unix(socket, name);
        std::optional<bool> connected = co_await runtime::with_deadline(kProbeLimit, std::move(attempt));
        if (!connected || !*connected) continue;
        const auto pid = peer_pid(socket.native_handle());
        co_return pid&& known_program(*pid, probe.proc_root);
    }
    co_return std::nullopt;
}

asio::awaitable<std::optional<bool>> probe_tcp(DisplayProbe probe) {
    if (probe.number >= 65536 - 6000) co_return std::nullopt;
    const auto port = static_cast<std::uint16_t>(6000 + probe.number);
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(executor);
    auto attempt = connect_tcp(socket, port);
    std::optional<bool> connected = co_await runtime::with_deadline(kProbeLimit, std::move(attempt));
    if (!connected || !*connected) co_return std::nullopt;
    socket.close();
    const auto pids = listening_pids(port, probe.proc_root);
    co_return pids && pids->size() == 1 && known_program(pids->front(), probe.proc_root);
}

}  // namespace

asio::awaitable<Result<XServerInfo>> get_local_x_server(DisplayProbe probe) {
    std::optional<bool> known = co_await probe_unix(probe);
    std::string display = fmt::format(":{}", probe.number);
    if (!known) {
        known = co_await probe_tcp(probe);
        display = fmt::format("127.0.0.1:{}", probe.number);
    }
    if (known && *known) co_return XServerInfo{std::move(display), std::nullopt, std::nullopt, std::nullopt};
    if (known)
        QLOG_WARN(kLogTarget,
                  "X11: something that is not a known X server listens on display :{}; not using it",
                  probe.number);
    co_return make_error(Errc::not_found, std::string(kNoXServer));
}

}  // namespace quorv::x11
