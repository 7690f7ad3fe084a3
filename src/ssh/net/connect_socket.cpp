#include "ssh/net/connect_socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <vector>

#include "runtime/blocking.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/net/address.hpp"
#include "ssh/net/interfaces.hpp"
#include "ssh/net/resolve.hpp"

namespace quorv::ssh::net {

namespace asio = boost::asio;
namespace ip = boost::asio::ip;
using ip::tcp;

namespace {

Error failure(std::string message) {
    return make_error(Errc::network, std::move(message));
}

void set_int_option(tcp::socket& socket, int level, int name, int value) {
    // A refused option is not an error: the connection goes on without it.
    (void)::setsockopt(socket.native_handle(), level, name, &value, sizeof value);
}

bool allowed(const tcp::endpoint& endpoint, AddressFamily family) {
    switch (family) {
        case AddressFamily::inet:
            return endpoint.address().is_v4();
        case AddressFamily::inet6:
            return endpoint.address().is_v6();
        case AddressFamily::any:
            return true;
    }
    return true;
}

// BindAddress turned into one local address of the destination's family.
asio::awaitable<Result<ip::address>> resolve_bind_address(const std::string& value, bool v6) {
    if (auto literal = parse_ip_literal(value)) co_return *literal;  // taken unchanged, family unchecked
    auto found = co_await runtime::run_blocking([&value] { return resolve_name_blocking(value, 0); });
    if (!found) {
        // The resolver's reason alone, after the option's own prefix.
        std::string reason = found.message();
        const std::string lead = "could not resolve " + value + ": ";
        if (reason.starts_with(lead)) reason.erase(0, lead.size());
        co_return failure("BindAddress " + value + ": " + reason);
    }
    for (const tcp::endpoint& endpoint : *found) {
        if (endpoint.address().is_v6() == v6) co_return endpoint.address();
    }
    co_return failure("BindAddress " + value + ": no address of that family");
}

asio::awaitable<Result<std::optional<ip::address>>> local_bind_address(const SocketOptions& options,
                                                                       bool v6) {
    if (options.bind_address) {
        auto address = co_await resolve_bind_address(*options.bind_address, v6);
        if (!address) co_return std::move(address).error();
        co_return std::optional<ip::address>(*address);
    }
    if (options.bind_interface) {
        const auto list = list_interface_addresses();
        auto picked = pick_interface_address(list, *options.bind_interface, v6);
        if (!picked)
            co_return failure("BindInterface " + *options.bind_interface + ": no suitable addresses");
        co_return std::optional<ip::address>(*picked);
    }
    co_return std::optional<ip::address>();
}

// The connect itself. Cancelled (the ConnectTimeout or the caller's own limit), it throws
// operation_aborted like any cancelled operation, so that a race sees it lose.
asio::awaitable<boost::system::error_code> connect_once(tcp::socket& socket, tcp::endpoint destination) {
    auto [ec] = co_await socket.async_connect(destination, runtime::kUseTuple);
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    co_return ec;
}

}  // namespace

asio::awaitable<Result<tcp::socket>> connect_address(tcp::endpoint destination, const SocketOptions& options,
                                                     bool interactive) {
    const bool v6 = destination.address().is_v6();
    tcp::socket socket(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    socket.open(v6 ? tcp::v6() : tcp::v4(), ec);
    if (ec) co_return failure("socket: " + ec.message());
    (void)::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);

    const std::optional<std::uint32_t>& qos = interactive ? options.ip_qos_interactive : options.ip_qos_bulk;
    if (!v6 && qos) set_int_option(socket, IPPROTO_IP, IP_TOS, static_cast<int>(*qos));
    if (options.tcp_keep_alive) set_int_option(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    if (interactive) set_int_option(socket, IPPROTO_TCP, TCP_NODELAY, 1);

    auto local = co_await local_bind_address(options, v6);
    if (!local) co_return std::move(local).error();
    if (*local) {
        socket.bind(tcp::endpoint(**local, 0), ec);
        if (ec) co_return failure("bind " + (*local)->to_string() + ": " + ec.message());
    }

    socket.non_blocking(true, ec);
    if (ec) co_return failure(ec.message());

    if (options.connect_timeout) {
        const auto limit = *options.connect_timeout;
        auto finished = co_await runtime::with_deadline(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit),
            connect_once(socket, destination));
        if (!finished) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
            co_return failure("connect to " + endpoint_text(destination) + ": timed out after " +
                              std::to_string(seconds) + "s (ConnectTimeout)");
        }
        ec = *finished;
    } else {
        ec = co_await connect_once(socket, destination);
    }
    if (ec) co_return failure("connect to " + endpoint_text(destination) + ": " + ec.message());
    co_return std::move(socket);
}

asio::awaitable<Result<tcp::socket>> connect_socket(std::string host, std::uint16_t port,
                                                    SocketOptions options, bool interactive) {
    std::string last_error = "no address";
    const std::uint32_t attempts = options.connection_attempts == 0 ? 1 : options.connection_attempts;
    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) {
            asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::seconds(1));
            co_await pause.async_wait(asio::use_awaitable);
        }
        auto resolved = co_await resolve_host(host, port);
        if (!resolved) {
            last_error = resolved.message();
            continue;
        }
        for (const tcp::endpoint& destination : *resolved) {
            if (!allowed(destination, options.address_family)) continue;
            auto socket = co_await connect_address(destination, options, interactive);
            if (socket) co_return std::move(*socket);
            last_error = socket.message();
        }
    }
    co_return failure(last_error);
}

asio::awaitable<Result<tcp::socket>> connect_plain(std::string host, std::uint16_t port) {
    auto resolved = co_await resolve_host(host, port);
    if (!resolved) co_return std::move(resolved).error();
    if (resolved->empty()) co_return failure("could not resolve to any address");
    boost::system::error_code last;
    for (const tcp::endpoint& destination : *resolved) {
        tcp::socket socket(co_await asio::this_coro::executor);
        last = co_await connect_once(socket, destination);
        if (!last) co_return std::move(socket);
    }
    co_return failure(last.message());
}

Transport to_transport(tcp::socket socket, std::string surplus) {
    Transport transport;
    transport.fd = UniqueFd(socket.release());
    (void)::fcntl(transport.fd.get(), F_SETFD, FD_CLOEXEC);
    const int flags = ::fcntl(transport.fd.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(transport.fd.get(), F_SETFL, flags | O_NONBLOCK);
    transport.surplus = std::move(surplus);
    return transport;
}

}  // namespace quorv::ssh::net
