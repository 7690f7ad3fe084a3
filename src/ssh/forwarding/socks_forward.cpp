#include "ssh/forwarding/socks_forward.hpp"

#include <libssh/libssh.h>

#include <variant>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "ssh/base/error.hpp"
#include "ssh/client/channel_state.hpp"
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

asio::awaitable<ChannelResult> open_streamlocal_on_strand(std::shared_ptr<client::SessionCore> core,
                                                          std::string path) {
    if (core->closed()) co_return SshError::channel_error("the connection is closed").to_error();
    auto state = client::make_channel_state(*core);
    if (!state) co_return SshError::channel_error("cannot create a channel").to_error();
    auto channel = std::make_unique<client::Channel>(core, state);
    int rc = co_await core->retry(
        [&] { return ssh_channel_open_forward_unix(state->channel, path.c_str(), "", 0); }, SSH_AGAIN,
        SSH_ERROR);
    if (rc != SSH_OK) {
        std::string detail = core->call([&] { return std::string(ssh_get_error(core->session())); });
        co_return SshError::channel_error("the server refused to connect to " + path +
                                          (detail.empty() ? "" : ": " + detail))
            .to_error();
    }
    co_return channel;
}

// The open under the lock, limited in time.
asio::awaitable<ChannelResult> open_locked(std::shared_ptr<SharedConnection> handle,
                                           asio::awaitable<ChannelResult> open, std::string what) {
    auto turn = co_await handle->lock.lock();
    auto limited =
        runtime::with_deadline(kServerAnswerLimit, std::move(open),
                               "the server did not answer the request to open a channel to " + what +
                                   " within " + std::to_string(kServerAnswerLimit.count()) + " seconds");
    co_return co_await std::move(limited);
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
                                                 std::uint16_t originator_port) {
    auto client = client_of(*handle);
    if (!client) co_return SshError::channel_error("the connection is closed").to_error();
    std::string what = host + ":" + std::to_string(port);
    auto open = client->open_direct_tcpip(std::move(host), port, std::move(originator), originator_port);
    co_return co_await open_locked(std::move(handle), std::move(open), std::move(what));
}

asio::awaitable<ChannelResult> open_direct_streamlocal(std::shared_ptr<SharedConnection> handle,
                                                       std::string path) {
    auto client = client_of(*handle);
    if (!client) co_return SshError::channel_error("the connection is closed").to_error();
    const auto& core = client->session_core();
    std::string what = path;
    auto task = open_streamlocal_on_strand(core, std::move(path));
    auto open = client::on_strand(core, std::move(task));
    co_return co_await open_locked(std::move(handle), std::move(open), std::move(what));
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
    ChannelResult channel = SshError::channel_error("no channel").to_error();
    std::string target_text;
    if (const auto* socket = std::get_if<SocketPath>(&target)) {
        target_text = socket->path;
        channel = co_await open_direct_streamlocal(handle, socket->path);
    } else {
        const auto& tcp = std::get<TcpTarget>(target);
        target_text = tcp.host.empty() ? std::to_string(tcp.port) : tcp.host + ":" + std::to_string(tcp.port);
        std::string host = tcp.host.empty() ? std::string("localhost") : tcp.host;
        channel = co_await open_direct_tcpip(handle, std::move(host), tcp.port, originator, peer.port());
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
