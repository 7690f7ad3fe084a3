#include "tunnel/start.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <variant>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "runtime/spawn.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/forwarding/close_on_exec.hpp"
#include "ssh/forwarding/forward_setup.hpp"
#include "ssh/forwarding/local_forward.hpp"
#include "ssh/forwarding/socks_forward.hpp"
#include "ssh/sshconf/forward_spec.hpp"
#include "tunnel/relay.hpp"

namespace quorv::tunnel {

namespace asio = boost::asio;
using asio::ip::tcp;
using ssh::forwarding::close_on_exec;

bool port_in_use(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower.find("in use") != std::string::npos || lower.find("os error 10048") != std::string::npos ||
           lower.find("os error 98") != std::string::npos;
}

namespace {

struct LoopInputs {
    std::string id;
    std::string remote_host;
    std::uint16_t remote_port = 0;
    std::shared_ptr<TunnelFailures> failures;
};

// One accepted connection; its failure is logged and kept as the tunnel's last failure. A failure
// on a connection that has ended stops the listener (through `shutdown`): nothing can be carried
// any more.
asio::awaitable<void> tunnel_connection_task(tcp::socket socket, LoopInputs in,
                                             std::shared_ptr<ssh::SharedConnection> handle,
                                             std::shared_ptr<Signal> shutdown) {
    Status relayed =
        co_await relay_tunnel_connection(std::move(socket), handle, in.remote_host, in.remote_port);
    if (relayed) co_return;
    QLOG_ERROR(kLogTarget, "Tunnel {}: relay error: {}", in.id, relayed.error().message);
    const bool ended = handle && handle->connection && handle->connection->is_closed();
    if (in.failures)
        in.failures->record(in.id, ended ? std::string(kConnectionEndedText) : relayed.error().message);
    if (ended) (void)shutdown->try_send(std::monostate{});
}

// The waiting for the stop: a message, or the sender gone.
asio::awaitable<void> stop_signal(std::shared_ptr<Signal> shutdown) {
    std::optional<std::monostate> message = co_await shutdown->receive();
    (void)message;
}

// The same, telling `seen` when the stop came even if it loses a race it finished in.
asio::awaitable<void> stop_signal_into(std::shared_ptr<Signal> shutdown, bool& seen) {
    co_await stop_signal(std::move(shutdown));
    seen = true;
}

// The accepted socket is on `executor`, where its relay task runs.
asio::awaitable<Result<std::pair<tcp::socket, tcp::endpoint>>> accept_one(tcp::acceptor& acceptor,
                                                                          asio::any_io_executor executor) {
    tcp::endpoint peer;
    auto [ec, socket] = co_await acceptor.async_accept(executor, peer, runtime::kUseTuple);
    if (ec) co_return make_error(Errc::io, ec.message());
    close_on_exec(socket.native_handle());
    co_return std::make_pair(std::move(socket), peer);
}

// The task of a running Local tunnel: accepts until the stop signal and starts one relay task per
// connection (never waited for: a stop leaves them to finish on their own).
asio::awaitable<void> tunnel_accept_loop(tcp::acceptor acceptor, std::shared_ptr<Signal> shutdown,
                                         std::shared_ptr<Signal> ended, LoopInputs in,
                                         std::shared_ptr<ssh::SharedConnection> handle) {
    for (;;) {
        // Each connection's relay runs on the session's strand, beside the channel calls it makes.
        auto executor = ssh::forwarding::forwarding_executor(handle, acceptor.get_executor());
        auto accepting = accept_one(acceptor, executor);
        bool stop_seen = false;
        auto stopping = stop_signal_into(shutdown, stop_seen);
        auto first = co_await runtime::first_of(std::move(accepting), std::move(stopping));
        // A stop taken as a connection came wins too: it would be lost with the race's loser, and
        // the tunnel would go on listening. That connection is closed with the listener.
        if (first.index() == 1 || stop_seen) {
            QLOG_INFO(kLogTarget, "Tunnel {}: shutdown signal received", in.id);
            break;
        }
        auto& accepted = std::get<0>(first);
        if (!accepted) {
            QLOG_ERROR(kLogTarget, "Tunnel {}: accept error: {}", in.id, accepted.error().message);
            continue;
        }
        auto [socket, peer] = std::move(*accepted);
        QLOG_INFO(kLogTarget, "Tunnel {}: new connection from {}:{}", in.id, peer.address().to_string(),
                  peer.port());
        runtime::spawn_detached(executor, tunnel_connection_task(std::move(socket), in, handle, shutdown));
    }
    QLOG_INFO(kLogTarget, "Tunnel {}: listener task exiting", in.id);
    boost::system::error_code ignored;
    acceptor.close(ignored);
    ended->close();
}

// The task of a running Dynamic tunnel: at the stop signal, cancels the tunnel's forward in its
// own registry, which answers once the forward's listeners have closed (the tunnel has stopped once
// its port is free: started again at once, it listens there).
asio::awaitable<void> socks_tunnel_stop_task(std::shared_ptr<Signal> shutdown, std::shared_ptr<Signal> ended,
                                             std::string id, std::uint16_t local_port,
                                             std::shared_ptr<ssh::forwarding::ForwardRegistry> registry) {
    auto stopping = stop_signal(shutdown);
    co_await std::move(stopping);
    auto cancelling = ssh::forwarding::cancel_local_forward(std::move(registry), local_port);
    (void)co_await std::move(cancelling);
    QLOG_INFO(kLogTarget, "Tunnel {}: SOCKS proxy stopped", id);
    ended->close();
}

// Binds 127.0.0.1:port; the error of a failed bind as the tunnel's sentence.
Result<tcp::acceptor> bind_loopback(const asio::any_io_executor& executor, std::uint16_t port,
                                    const std::string& address_text) {
    tcp::acceptor acceptor(executor);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) close_on_exec(acceptor.native_handle());
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec == asio::error::address_in_use) return tunnel_port_in_use(port);
    if (ec) return tunnel_error(TunnelErrorKind::Io, "Failed to bind " + address_text + ": " + ec.message());
    return acceptor;
}

Status start_local_tunnel(std::map<std::string, RunningTunnel>& entries, const TunnelConfig& config,
                          std::shared_ptr<ssh::SharedConnection> handle,
                          const asio::any_io_executor& executor, std::shared_ptr<TunnelFailures> failures) {
    const std::string address = "127.0.0.1:" + std::to_string(config.local_port);
    Result<tcp::acceptor> bound = bind_loopback(executor, config.local_port, address);
    if (!bound) return bound.error();
    QLOG_INFO(kLogTarget, "Tunnel {}: listening on {} -> {}:{}", config.id, address, config.remote_host,
              config.remote_port);
    auto shutdown = std::make_shared<Signal>(1);
    auto ended = std::make_shared<Signal>(1);
    LoopInputs in{config.id, config.remote_host, config.remote_port, std::move(failures)};
    runtime::spawn_detached(
        executor, tunnel_accept_loop(std::move(*bound), shutdown, ended, std::move(in), std::move(handle)));
    entries.insert_or_assign(config.id, RunningTunnel(shutdown, ended));
    return ok_status();
}

// A SOCKS proxy on 127.0.0.1 through the forwarding layer, on a forwarding state of its own.
asio::awaitable<Status> start_dynamic_tunnel(std::map<std::string, RunningTunnel>& entries,
                                             TunnelConfig config,
                                             std::shared_ptr<ssh::SharedConnection> handle,
                                             asio::any_io_executor executor) {
    const std::string text = "127.0.0.1:" + std::to_string(config.local_port);
    std::optional<ssh::forwarding::ForwardSpec> spec = ssh::sshconf::parse_forward_spec(text, true, false);
    if (!spec)
        co_return tunnel_error(TunnelErrorKind::CreationFailed,
                               "Bad port " + std::to_string(config.local_port));
    auto state = std::make_shared<ssh::forwarding::ForwardingState>();
    auto setting_up = ssh::forwarding::setup_forwardings(handle, state);
    Result<ssh::forwarding::ForwardSetup> setup = co_await std::move(setting_up);
    if (!setup) co_return tunnel_error(TunnelErrorKind::CreationFailed, setup.error().message);
    std::shared_ptr<ssh::forwarding::ForwardRegistry> registry = setup->registry;
    auto starting = ssh::forwarding::start_local_forward(registry, *spec);
    Result<std::string> started = co_await std::move(starting);
    if (!started) {
        if (port_in_use(started.error().message)) co_return tunnel_port_in_use(config.local_port);
        co_return tunnel_error(TunnelErrorKind::Io, started.error().message);
    }
    QLOG_INFO(kLogTarget, "Tunnel {}: SOCKS proxy on 127.0.0.1:{}", config.id, config.local_port);
    auto shutdown = std::make_shared<Signal>(1);
    auto ended = std::make_shared<Signal>(1);
    runtime::spawn_detached(
        executor, socks_tunnel_stop_task(shutdown, ended, config.id, config.local_port, std::move(registry)));
    entries.insert_or_assign(config.id, RunningTunnel(shutdown, ended));
    co_return ok_status();
}

}  // namespace

asio::awaitable<Status> start_tunnel(TunnelManager& manager, TunnelConfig config,
                                     std::shared_ptr<ssh::SharedConnection> handle,
                                     asio::any_io_executor executor) {
    auto entries = co_await manager.running.lock();
    manager.failures->clear(config.id);
    if (entries->contains(config.id))
        co_return tunnel_error(TunnelErrorKind::CreationFailed,
                               "Tunnel " + config.id + " is already running");
    switch (config.tunnel_type) {
        case TunnelType::Remote:
            QLOG_WARN(kLogTarget, "Remote port forwarding not yet implemented");
            co_return tunnel_error(TunnelErrorKind::NotImplemented, "Remote port forwarding");
        case TunnelType::Local:
            co_return start_local_tunnel(*entries, config, std::move(handle), executor, manager.failures);
        case TunnelType::Dynamic: {
            auto starting = start_dynamic_tunnel(*entries, std::move(config), std::move(handle), executor);
            co_return co_await std::move(starting);
        }
    }
    co_return tunnel_error(TunnelErrorKind::CreationFailed, "unknown tunnel type");
}

}  // namespace quorv::tunnel
