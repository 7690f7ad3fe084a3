#include "tunnel/start.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>
#include <variant>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "runtime/spawn.hpp"
#include "ssh/forwarding/socks_forward.hpp"
#include "tunnel/relay.hpp"

namespace quorv::tunnel {

namespace asio = boost::asio;
using asio::ip::tcp;
using serial::TunnelErrorKind;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// What the accept loop does with each connection.
enum class Serve { relay, socks };

struct LoopInputs {
    std::string id;
    Serve serve = Serve::relay;
    std::string remote_host;
    std::uint16_t remote_port = 0;
    std::uint16_t local_port = 0;
};

asio::awaitable<void> tunnel_connection_task(tcp::socket socket, std::string id, std::string host,
                                             std::uint16_t port,
                                             std::shared_ptr<ssh::SharedConnection> handle) {
    Status relayed =
        co_await relay_tunnel_connection(std::move(socket), std::move(handle), std::move(host), port);
    if (!relayed) QLOG_ERROR(kLogTarget, "Tunnel {}: relay error: {}", id, relayed.error().message);
}

asio::awaitable<void> socks_connection_task(tcp::socket socket, tcp::endpoint peer,
                                            std::shared_ptr<ssh::SharedConnection> handle) {
    co_await ssh::forwarding::serve_forward_connection(std::move(socket), peer, ssh::sshconf::DynamicTarget{},
                                                       std::nullopt, std::move(handle));
}

// The waiting for the stop: a message, or the sender gone.
asio::awaitable<void> stop_signal(std::shared_ptr<Signal> shutdown) {
    (void)co_await shutdown->receive();
}

asio::awaitable<Result<std::pair<tcp::socket, tcp::endpoint>>> accept_one(tcp::acceptor& acceptor) {
    tcp::endpoint peer;
    auto [ec, socket] = co_await acceptor.async_accept(peer, kTuple);
    if (ec) co_return make_error(Errc::io, ec.message());
    co_return std::make_pair(std::move(socket), peer);
}

// The task of a running tunnel: accepts until the stop signal, and starts one task per connection
// (never waited for: a stop leaves them to finish on their own).
asio::awaitable<void> tunnel_accept_loop(tcp::acceptor acceptor, std::shared_ptr<Signal> shutdown,
                                         std::shared_ptr<Signal> ended, LoopInputs in,
                                         std::shared_ptr<ssh::SharedConnection> handle) {
    auto executor = acceptor.get_executor();
    for (;;) {
        auto accepting = accept_one(acceptor);
        auto stopping = stop_signal(shutdown);
        auto first = co_await runtime::first_of(std::move(accepting), std::move(stopping));
        if (first.index() == 1) {
            if (in.serve == Serve::relay) QLOG_INFO(kLogTarget, "Tunnel {}: shutdown signal received", in.id);
            break;
        }
        auto& accepted = std::get<0>(first);
        if (!accepted) {
            QLOG_ERROR(kLogTarget, "Tunnel {}: accept error: {}", in.id, accepted.error().message);
            continue;
        }
        auto [socket, peer] = std::move(*accepted);
        if (in.serve == Serve::relay) {
            QLOG_INFO(kLogTarget, "Tunnel {}: new connection from {}:{}", in.id, peer.address().to_string(),
                      peer.port());
            runtime::spawn_detached(executor, tunnel_connection_task(std::move(socket), in.id, in.remote_host,
                                                                     in.remote_port, handle));
        } else {
            runtime::spawn_detached(executor, socks_connection_task(std::move(socket), peer, handle));
        }
    }
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (in.serve == Serve::relay)
        QLOG_INFO(kLogTarget, "Tunnel {}: listener task exiting", in.id);
    else
        QLOG_INFO(kLogTarget, "Tunnel {}: SOCKS proxy stopped", in.id);
    ended->close();
}

// Binds 127.0.0.1:port; the error of a failed bind as the tunnel's sentence.
Result<tcp::acceptor> bind_loopback(const asio::any_io_executor& executor, std::uint16_t port,
                                    const std::string& address_text) {
    tcp::acceptor acceptor(executor);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec == asio::error::address_in_use) return serial::tunnel_port_in_use(port);
    if (ec)
        return serial::tunnel_error(TunnelErrorKind::Io,
                                    "Failed to bind " + address_text + ": " + ec.message());
    return acceptor;
}

Status start_listening(std::map<std::string, RunningTunnel>& entries, const TunnelConfig& config,
                       std::shared_ptr<ssh::SharedConnection> handle, const asio::any_io_executor& executor,
                       Serve serve) {
    const std::string address = "127.0.0.1:" + std::to_string(config.local_port);
    Result<tcp::acceptor> bound = bind_loopback(executor, config.local_port, address);
    if (!bound) return bound.error();
    if (serve == Serve::relay)
        QLOG_INFO(kLogTarget, "Tunnel {}: listening on {} -> {}:{}", config.id, address, config.remote_host,
                  config.remote_port);
    else
        QLOG_INFO(kLogTarget, "Tunnel {}: SOCKS proxy on 127.0.0.1:{}", config.id, config.local_port);
    auto shutdown = std::make_shared<Signal>(1);
    auto ended = std::make_shared<Signal>(1);
    LoopInputs in{config.id, serve, config.remote_host, config.remote_port, config.local_port};
    runtime::spawn_detached(
        executor, tunnel_accept_loop(std::move(*bound), shutdown, ended, std::move(in), std::move(handle)));
    entries.insert_or_assign(config.id, RunningTunnel(shutdown, ended));
    return ok_status();
}

}  // namespace

asio::awaitable<Status> start_tunnel(TunnelManager& manager, TunnelConfig config,
                                     std::shared_ptr<ssh::SharedConnection> handle,
                                     asio::any_io_executor executor) {
    auto entries = co_await manager.running.lock();
    if (entries->contains(config.id))
        co_return serial::tunnel_error(TunnelErrorKind::CreationFailed,
                                       "Tunnel " + config.id + " is already running");
    switch (config.tunnel_type) {
        case TunnelType::Remote:
            QLOG_WARN(kLogTarget, "Remote port forwarding not yet implemented");
            co_return serial::tunnel_error(TunnelErrorKind::NotImplemented, "Remote port forwarding");
        case TunnelType::Local:
            co_return start_listening(*entries, config, std::move(handle), executor, Serve::relay);
        case TunnelType::Dynamic:
            if (config.local_port == 0)
                co_return serial::tunnel_error(TunnelErrorKind::CreationFailed, "Bad port 0");
            co_return start_listening(*entries, config, std::move(handle), executor, Serve::socks);
    }
    co_return serial::tunnel_error(TunnelErrorKind::CreationFailed, "unknown tunnel type");
}

}  // namespace quorv::tunnel
