#include "ssh/forwarding/forward_setup.hpp"

#include <variant>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "ssh/client/client.hpp"
#include "ssh/forwarding/local_forward.hpp"

namespace quorv::ssh::forwarding {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kNoAnswer = "the server did not answer within 30 seconds";

std::shared_ptr<client::Client> client_of(const ForwardRegistry& registry) {
    return std::dynamic_pointer_cast<client::Client>(registry.handle->connection);
}

// Remote forwards granted by a set-up that then failed are cancelled again: the connection keeps
// no listener on the server that nothing would serve.
asio::awaitable<void> cancel_grants(std::shared_ptr<ForwardRegistry> registry,
                                    std::vector<std::uint32_t> ports) {
    for (std::uint32_t port : ports) {
        auto cancelled = co_await cancel_remote_forward(registry, port);
        if (!cancelled)
            QLOG_WARN(kLogTarget, "Remote forward on port {} not cancelled: {}", port, cancelled.message());
    }
}

}  // namespace

asio::awaitable<Result<std::string>> request_remote_forward(std::shared_ptr<ForwardRegistry> registry,
                                                            ForwardSpec spec) {
    if (const auto* path = std::get_if<sshconf::SocketPath>(&spec.listen))
        co_return make_error(Errc::unavailable,
                             "a remote forward on a Unix socket (" + path->path +
                                 ") cannot be requested with this build's SSH library; nothing was sent");
    auto connection = client_of(*registry);
    if (!connection) co_return make_error(Errc::unavailable, "the server refused: Disconnected");
    const auto& listen = std::get<sshconf::TcpListen>(spec.listen);
    std::string bind_address = "localhost";
    if (listen.bind_address)
        bind_address = *listen.bind_address == "*" ? std::string() : *listen.bind_address;

    // No lock of the connection: the request waits for the server beside the connection's other
    // channels and opens (global requests keep their order on the session's own queue).
    auto request = connection->request_remote_forward(bind_address, listen.port);
    std::string no_answer(kNoAnswer);
    auto granted =
        co_await runtime::with_deadline(kServerAnswerLimit, std::move(request), std::move(no_answer));
    if (!granted) {
        if (granted.error().is(Errc::timeout)) co_return granted.error();
        co_return make_error(granted.error().kind, "the server refused: " + granted.message());
    }
    const std::uint32_t port = listen.port != 0 ? listen.port : *granted;
    registry->state->add_grant(RemoteForwardGrant{bind_address, std::nullopt, spec.target, port});
    if (listen.port != 0) co_return "Remote forwarding " + describe_forward(spec);
    co_return "Allocated port " + std::to_string(port) + " for remote forward to " +
        forward_endpoint_text(spec.target);
}

asio::awaitable<Result<std::string>> cancel_remote_forward(std::shared_ptr<ForwardRegistry> registry,
                                                           std::uint32_t port) {
    auto removed = registry->state->remove_grant(port);
    if (!removed) co_return make_error(Errc::not_found, "no such remote forward");
    auto connection = client_of(*registry);
    if (!connection) co_return make_error(Errc::network, "Disconnected");
    auto cancel = connection->cancel_remote_forward(removed->listen_host, port);
    std::string no_answer(kNoAnswer);
    Status cancelled =
        co_await runtime::with_deadline(kServerAnswerLimit, std::move(cancel), std::move(no_answer));
    if (!cancelled) co_return cancelled.error();
    co_return "Canceled remote forwarding on port " + std::to_string(port);
}

Status open_tun_device(const sshconf::TunnelRequest& /*request*/) {
    return make_error(Errc::unavailable,
                      "Tunnel needs a tun device; tun forwarding is not available in this build");
}

asio::awaitable<Result<ForwardSetup>> setup_forwardings(std::shared_ptr<SharedConnection> handle,
                                                        std::shared_ptr<ForwardingState> state) {
    ForwardingOptions options = state->options_snapshot();
    ForwardSetup setup;
    setup.registry = std::make_shared<ForwardRegistry>(handle, state);
    const bool exit_on_failure = options.exit_on_forward_failure;

    for (const auto& spec : options.local_forwards) {
        auto started = co_await start_local_forward(setup.registry, spec);
        if (started) {
            setup.notices.push_back(std::move(*started));
            continue;
        }
        if (exit_on_failure)
            co_return make_error(Errc::refused, "LocalForward " + describe_forward(spec) + ": " +
                                                    started.message() + " (ExitOnForwardFailure)");
        setup.notices.push_back("Warning: LocalForward " + describe_forward(spec) + ": " + started.message());
    }
    std::vector<std::uint32_t> granted_here;
    for (const auto& spec : options.remote_forwards) {
        const std::size_t before = state->grants_snapshot().size();
        auto requested = co_await request_remote_forward(setup.registry, spec);
        if (requested) {
            auto grants = state->grants_snapshot();
            if (grants.size() > before) granted_here.push_back(grants.back().listen_port);
            setup.notices.push_back(std::move(*requested));
            continue;
        }
        if (exit_on_failure) {
            co_await cancel_grants(setup.registry, granted_here);
            co_return make_error(Errc::refused, "RemoteForward " + describe_forward(spec) + ": " +
                                                    requested.message() + " (ExitOnForwardFailure)");
        }
        setup.notices.push_back("Warning: RemoteForward " + describe_forward(spec) + ": " +
                                requested.message());
    }
    if (options.tunnel) {
        Status tun = open_tun_device(*options.tunnel);
        if (!tun) {
            if (exit_on_failure) {
                co_await cancel_grants(setup.registry, granted_here);
                co_return make_error(Errc::refused, "Tunnel: " + tun.message() + " (ExitOnForwardFailure)");
            }
            setup.notices.push_back("Warning: Tunnel: " + tun.message());
        }
    }
    co_return setup;
}

}  // namespace quorv::ssh::forwarding
