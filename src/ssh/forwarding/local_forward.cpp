#include "ssh/forwarding/local_forward.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <variant>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "runtime/spawn.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/client/client.hpp"
#include "ssh/forwarding/close_on_exec.hpp"
#include "ssh/forwarding/forward_setup.hpp"
#include "ssh/forwarding/socks_forward.hpp"
#include "ssh/forwarding/stream_copy.hpp"

namespace quorv::ssh::forwarding {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::string endpoint_text(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(endpoint.port());
    return address.to_string() + ":" + std::to_string(endpoint.port());
}

void report_failure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        QLOG_WARN(kLogTarget, "Forward task failed: {}", e.what());
    } catch (...) {
        QLOG_WARN(kLogTarget, "Forward task failed");
    }
}

// Binds one listener; the system's error text when it cannot.
Result<std::shared_ptr<tcp::acceptor>> bind_listener(const asio::any_io_executor& executor,
                                                     const tcp::endpoint& endpoint) {
    auto acceptor = std::make_shared<tcp::acceptor>(asio::make_strand(executor));
    boost::system::error_code ec;
    acceptor->open(endpoint.protocol(), ec);
    if (!ec && endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) close_on_exec(acceptor->native_handle());
    if (ec) return make_error(Errc::io, ec.message());
    return acceptor;
}

asio::awaitable<void> run_forward_listener(std::shared_ptr<tcp::acceptor> acceptor,
                                           std::shared_ptr<SharedConnection> handle, ForwardTarget target,
                                           IdleLimit idle) {
    for (;;) {
        // The connection's socket, and its task, on the session's strand (see forwarding_executor).
        auto executor = forwarding_executor(handle, acceptor->get_executor());
        auto [ec, socket] = co_await acceptor->async_accept(executor, runtime::kUseTuple);
        if (!acceptor->is_open() || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of sockets and the like: the listener goes on, without spinning.
            asio::steady_timer pause(acceptor->get_executor(), std::chrono::milliseconds(100));
            co_await pause.async_wait(runtime::kUseTuple);
            continue;
        }
        close_on_exec(socket.native_handle());
        boost::system::error_code peer_ec;
        tcp::endpoint peer = socket.remote_endpoint(peer_ec);
        runtime::spawn_detached(executor,
                                serve_forward_connection(std::move(socket), peer, target, idle, handle),
                                report_failure);
    }
}

std::optional<std::uint16_t> listen_port(const ForwardListen& listen) {
    if (const auto* tcp_listen = std::get_if<sshconf::TcpListen>(&listen)) return tcp_listen->port;
    return std::nullopt;
}

}  // namespace

std::vector<tcp::endpoint> resolve_bind_addresses(const std::optional<std::string>& bind_host,
                                                  std::uint16_t port, bool gateway_ports) {
    auto loopback = std::vector<tcp::endpoint>{{asio::ip::address_v4::loopback(), port},
                                               {asio::ip::address_v6::loopback(), port}};
    auto wildcard =
        std::vector<tcp::endpoint>{{asio::ip::address_v4::any(), port}, {asio::ip::address_v6::any(), port}};
    if (!bind_host) return gateway_ports ? wildcard : loopback;
    if (bind_host->empty() || *bind_host == "*") return wildcard;
    if (*bind_host == "localhost") return loopback;
    boost::system::error_code ec;
    auto literal = asio::ip::make_address(*bind_host, ec);
    if (!ec) return {tcp::endpoint(literal, port)};
    asio::io_context lookup;
    tcp::resolver resolver(lookup);
    auto results = resolver.resolve(*bind_host, std::to_string(port), ec);
    std::vector<tcp::endpoint> out;
    if (ec) return out;
    for (const auto& entry : results) out.push_back(entry.endpoint());
    return out;
}

asio::awaitable<Result<std::string>> start_local_forward(std::shared_ptr<ForwardRegistry> registry,
                                                         ForwardSpec spec) {
    ForwardingOptions options = registry->state->options_snapshot();
    auto stop = std::make_shared<ForwardStop>();
    if (const auto* path = std::get_if<sshconf::SocketPath>(&spec.listen))
        co_return make_error(Errc::unavailable,
                             "a Unix socket (" + path->path + ") cannot be listened on here");
    const auto& listen = std::get<sshconf::TcpListen>(spec.listen);
    auto addresses = resolve_bind_addresses(listen.bind_address, listen.port, options.gateway_ports);

    auto executor = co_await asio::this_coro::executor;
    std::string last_error = "no address to listen on";
    std::vector<std::shared_ptr<tcp::acceptor>> bound;
    for (const auto& address : addresses) {
        auto acceptor = bind_listener(executor, address);
        if (!acceptor) {
            last_error = "cannot listen on " + endpoint_text(address) + ": " + acceptor.message();
            continue;
        }
        bound.push_back(std::move(*acceptor));
    }
    if (bound.empty()) co_return make_error(Errc::io, last_error);

    const bool dynamic = std::holds_alternative<sshconf::DynamicTarget>(spec.target);
    const IdleLimit idle =
        channel_idle_timeout(options.channel_timeouts, dynamic ? "dynamic-tcpip" : "direct-tcpip");
    for (auto& acceptor : bound) {
        // The listener closes on its own executor, where its accept runs. The stop it tells is
        // weakly held: a forward dropped with its registry has nobody waiting for the close.
        stop->listener_opened();
        stop->on_stop([acceptor, told = std::weak_ptr<ForwardStop>(stop)] {
            asio::post(acceptor->get_executor(), [acceptor, told] {
                boost::system::error_code ignored;
                acceptor->close(ignored);
                if (auto waiting = told.lock()) waiting->listener_closed();
            });
        });
        runtime::spawn_detached(acceptor->get_executor(),
                                run_forward_listener(acceptor, registry->handle, spec.target, idle),
                                report_failure);
    }
    std::string notice = "Forwarding " + describe_forward(spec);
    auto forwards = co_await registry->active_forwards.lock();
    forwards->push_back(ActiveForward{std::move(spec), std::move(stop)});
    co_return notice;
}

asio::awaitable<std::string> cancel_local_forward(std::shared_ptr<ForwardRegistry> registry,
                                                  std::uint16_t port) {
    std::vector<ActiveForward> removed;
    {
        auto forwards = co_await registry->active_forwards.lock();
        std::erase_if(*forwards, [&](ActiveForward& forward) {
            auto p = listen_port(forward.spec.listen);
            if (!p || *p != port) return false;
            removed.push_back(std::move(forward));
            return true;
        });
    }
    if (removed.empty()) co_return "Unknown forward " + std::to_string(port);
    // Canceled means the port is free again: a forward typed again at once can listen on it.
    for (auto& forward : removed) {
        auto closing = forward.stop->stop_and_wait_closed();
        co_await std::move(closing);
    }
    co_return "Canceled forwarding on port " + std::to_string(port);
}

}  // namespace quorv::ssh::forwarding
