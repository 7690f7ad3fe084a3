#include "ssh/forwarding/socks_forward.hpp"

#include <chrono>
#include <variant>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/session_core.hpp"
#include "ssh/forwarding/forward_setup.hpp"
#include "ssh/forwarding/socks.hpp"
#include "ssh/forwarding/stream_copy.hpp"

namespace quorv::ssh::forwarding {

namespace asio = boost::asio;
using sshconf::DynamicTarget;
using sshconf::SocketPath;
using sshconf::TcpTarget;

namespace {

using ChannelResult = Result<std::unique_ptr<client::Channel>>;

std::shared_ptr<client::Client> client_of(const SharedConnection& handle) {
    return std::dynamic_pointer_cast<client::Client>(handle.connection);
}

std::string no_answer_text(const std::string& what) {
    return "the server did not answer the request to open a channel to " + what + " within " +
           std::to_string(kServerAnswerLimit.count()) + " seconds";
}

// The open's own time limit, in the forwarders' words.
asio::awaitable<ChannelResult> answered_in_time(asio::awaitable<ChannelResult> open, std::string what) {
    ChannelResult opened = co_await std::move(open);
    if (!opened && opened.error().is(Errc::timeout))
        co_return make_error(Errc::timeout, no_answer_text(what));
    co_return opened;
}

// The open, given up early when the client that asked for it goes away. No lock of the connection
// is held: the open is one more request waiting for the server, and the connection's other channels
// and opens go on meanwhile.
asio::awaitable<ChannelResult> open_for_client(asio::awaitable<ChannelResult> open, std::string what,
                                               ClientGone gone) {
    if (!gone) co_return co_await answered_in_time(std::move(open), what);
    auto answered = answered_in_time(std::move(open), what);
    auto first = co_await runtime::first_of(std::move(answered), gone());
    if (first.index() == 0) co_return std::move(std::get<0>(first));
    co_return make_error(Errc::cancelled,
                         "the client closed its connection before the server answered the "
                         "request to open a channel to " +
                             what);
}

std::chrono::steady_clock::time_point answer_deadline() {
    return std::chrono::steady_clock::now() + kServerAnswerLimit;
}

std::string peer_text(const asio::ip::tcp::endpoint& peer) {
    const auto address = peer.address();
    if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(peer.port());
    return address.to_string() + ":" + std::to_string(peer.port());
}

}  // namespace

asio::any_io_executor forwarding_executor(const std::shared_ptr<SharedConnection>& handle,
                                          const asio::any_io_executor& fallback) {
    auto client = handle ? client_of(*handle) : nullptr;
    if (!client || !client->session_core()) return fallback;
    return client->session_core()->strand();
}

asio::awaitable<ChannelResult> open_direct_tcpip(std::shared_ptr<SharedConnection> handle, std::string host,
                                                 std::uint16_t port, std::string originator,
                                                 std::uint16_t originator_port, ClientGone gone) {
    auto client = client_of(*handle);
    if (!client) co_return SshError::channel_error("the connection is closed").to_error();
    std::string what = host + ":" + std::to_string(port);
    auto open = client->open_direct_tcpip(std::move(host), port, std::move(originator), originator_port,
                                          answer_deadline());
    co_return co_await open_for_client(std::move(open), std::move(what), std::move(gone));
}

asio::awaitable<ChannelResult> open_direct_streamlocal(std::shared_ptr<SharedConnection> handle,
                                                       std::string path, ClientGone gone) {
    auto client = client_of(*handle);
    if (!client) co_return SshError::channel_error("the connection is closed").to_error();
    std::string what = path;
    auto open = client->open_direct_streamlocal(std::move(path), answer_deadline());
    co_return co_await open_for_client(std::move(open), std::move(what), std::move(gone));
}

asio::awaitable<void> serve_forward_connection(asio::ip::tcp::socket accepted, asio::ip::tcp::endpoint peer,
                                               ForwardTarget target, IdleLimit idle_timeout,
                                               std::shared_ptr<SharedConnection> handle) {
    auto local = tcp_stream(std::move(accepted));
    std::optional<std::uint8_t> owed;  // the SOCKS version whose final reply is owed
    if (std::holds_alternative<DynamicTarget>(target)) {
        Result<SocksRequest> request = co_await serve_socks_proxy(*local);
        if (!request) {
            QLOG_INFO(kLogTarget, "SOCKS from {}: {}", peer_text(peer), request.error().message);
            co_return;
        }
        target = TcpTarget{request->host, request->port};
        owed = request->version;
    }

    const std::string originator = peer.address().to_string();
    ClientGone gone = [&local] { return local->until_peer_gone(); };
    ChannelResult channel = SshError::channel_error("no channel").to_error();
    std::string target_text;
    if (const auto* socket = std::get_if<SocketPath>(&target)) {
        target_text = socket->path;
        channel = co_await open_direct_streamlocal(handle, socket->path, gone);
    } else {
        const auto& tcp = std::get<TcpTarget>(target);
        target_text = tcp.host.empty() ? std::to_string(tcp.port) : tcp.host + ":" + std::to_string(tcp.port);
        std::string host = tcp.host.empty() ? std::string("localhost") : tcp.host;
        channel =
            co_await open_direct_tcpip(handle, std::move(host), tcp.port, originator, peer.port(), gone);
    }
    if (!channel) {
        QLOG_INFO(kLogTarget, "Forward to {} refused: {}", target_text, channel.error().message);
        if (owed) (void)co_await send_socks_reply(*local, *owed, false);
        co_return;
    }
    if (owed) {
        Status sent = co_await send_socks_reply(*local, *owed, true);
        if (!sent) co_return;
    }
    auto remote = channel_stream(std::move(*channel));
    co_await copy_forwarded_stream(std::move(local), std::move(remote), idle_timeout);
}

}  // namespace quorv::ssh::forwarding
