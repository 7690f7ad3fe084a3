#include "tunnel/relay.hpp"

#include <optional>
#include <string>

#include "logging/log.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/forwarding/peer_gone.hpp"
#include "ssh/forwarding/socks_forward.hpp"
#include "ssh/forwarding/stream_copy.hpp"
#include "tunnel/manager.hpp"
#include "tunnel/record.hpp"

namespace quorv::tunnel {

namespace asio = boost::asio;

asio::awaitable<Status> relay_tunnel_connection(asio::ip::tcp::socket local,
                                                std::shared_ptr<ssh::SharedConnection> handle,
                                                std::string remote_host, std::uint16_t remote_port) {
    // Given up when the client leaves before the server has answered.
    ssh::forwarding::ClientGone gone = [&local] { return ssh::forwarding::until_peer_gone(local); };
    auto opened = co_await ssh::forwarding::open_direct_tcpip(handle, std::move(remote_host), remote_port,
                                                              "127.0.0.1", 0, std::move(gone));
    if (!opened)
        co_return tunnel_error(TunnelErrorKind::Io,
                               "Failed to open direct-tcpip channel: " + opened.error().message);
    // The same copy as the forwarders' (LocalForward, a Dynamic tunnel's SOCKS connections): the
    // channel's data written to the client from where it was read out of the SSH library, the
    // client's reads written to the channel from the copy's own buffer.
    co_await ssh::forwarding::copy_forwarded_stream(ssh::forwarding::tcp_stream(std::move(local)),
                                                    ssh::forwarding::channel_stream(std::move(*opened)),
                                                    std::nullopt);
    QLOG_DEBUG(kLogTarget, "Tunnel relay: connection closed");
    co_return ok_status();
}

}  // namespace quorv::tunnel
