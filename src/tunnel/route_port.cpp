#include "tunnel/route_port.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

#include "logging/log.hpp"
#include "runtime/spawn.hpp"
#include "ssh/forwarding/close_on_exec.hpp"
#include "tunnel/relay.hpp"

namespace quorv::tunnel {

namespace asio = boost::asio;
using asio::ip::tcp;

// The listening socket and its stop. The socket is touched on its own executor (a strand) only:
// the accept loop runs there and the stop is posted there.
class AcceptLoop : public std::enable_shared_from_this<AcceptLoop> {
  public:
    explicit AcceptLoop(tcp::acceptor acceptor) : acceptor_(std::move(acceptor)) {}

    tcp::acceptor& acceptor() { return acceptor_; }

    // Closes the socket: a pending accept ends with operation_aborted and the loop with it.
    void stop() {
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->acceptor_.close(ignored);
        });
    }

  private:
    tcp::acceptor acceptor_;
};

RouteTunnel::RouteTunnel(std::shared_ptr<const sessions::RouteConnection> connection,
                         std::shared_ptr<AcceptLoop> loop, std::uint16_t local_port)
    : connection_(std::move(connection)), loop_(std::move(loop)), local_port_(local_port) {}

RouteTunnel::~RouteTunnel() {
    if (!loop_) return;
    try {
        loop_->stop();
    } catch (...) {
        // Posting the close failed (no memory): the listener stays until the runtime stops.
    }
}

namespace {

// The SSH connection of a live or session route (null for a direct one).
std::shared_ptr<ssh::SharedConnection> shared_handle(const sessions::RouteConnection& c) {
    if (const auto* live = std::get_if<sessions::RouteConnection::Live>(&c.value)) return live->connection;
    if (const auto* own = std::get_if<sessions::RouteConnection::Session>(&c.value)) return own->connection;
    return nullptr;
}

// One accepted connection carried through its own channel; it holds the route connection (with
// its jump hosts) until it ends.
asio::awaitable<void> relay_one(tcp::socket socket,
                                std::shared_ptr<const sessions::RouteConnection> connection, std::string host,
                                std::uint16_t port) {
    Status relayed = co_await relay_tunnel_connection(std::move(socket), shared_handle(*connection),
                                                      std::move(host), port);
    if (!relayed) QLOG_WARN(kTunnelLogTarget, "{}{}", kRelayEnded, relayed.error().message);
}

// Accepts until the socket is closed or fails; each connection gets a relay task on a strand of its
// own, never waited for.
asio::awaitable<void> accept_tunnel_connections(std::shared_ptr<AcceptLoop> loop, asio::any_io_executor base,
                                                std::shared_ptr<const sessions::RouteConnection> connection,
                                                std::string host, std::uint16_t port) {
    for (;;) {
        asio::any_io_executor relay_strand = asio::make_strand(base);
        auto [ec, socket] =
            co_await loop->acceptor().async_accept(relay_strand, asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        ssh::forwarding::close_on_exec(socket.native_handle());
        runtime::spawn_detached(relay_strand, relay_one(std::move(socket), connection, host, port));
    }
    boost::system::error_code ignored;
    loop->acceptor().close(ignored);
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<RouteTunnel>>> open_tunnel_port(
    const sessions::RouteEnv& env, sessions::Route route, std::optional<std::string> expected_context,
    std::string target_host, std::uint16_t target_port) {
    QUORV_CO_TRY(sessions::RouteConnection connected,
                 co_await sessions::connect_route(env, std::move(route), std::move(expected_context)));
    if (std::holds_alternative<sessions::RouteConnection::None>(connected.value))
        co_return std::unique_ptr<RouteTunnel>();
    auto connection = std::make_shared<const sessions::RouteConnection>(std::move(connected));

    const asio::any_io_executor base = co_await asio::this_coro::executor;
    const asio::any_io_executor strand = asio::make_strand(base);
    tcp::acceptor acceptor(strand);
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    boost::system::error_code ec;
    acceptor.open(loopback.protocol(), ec);
    if (!ec) ssh::forwarding::close_on_exec(acceptor.native_handle());
    if (!ec) acceptor.bind(loopback, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) co_return make_error(Errc::io, std::string(kNoLocalPort) + ec.message());
    const tcp::endpoint local = acceptor.local_endpoint(ec);
    if (ec) co_return make_error(Errc::io, ec.message());

    auto loop = std::make_shared<AcceptLoop>(std::move(acceptor));
    runtime::spawn_detached(
        strand, accept_tunnel_connections(loop, base, connection, std::move(target_host), target_port));
    co_return std::make_unique<RouteTunnel>(std::move(connection), std::move(loop), local.port());
}

}  // namespace quorv::tunnel
