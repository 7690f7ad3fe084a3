#include "tunnel/relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <span>
#include <string>
#include <vector>

#include "logging/log.hpp"
#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/forwarding/peer_gone.hpp"
#include "ssh/forwarding/socks_forward.hpp"
#include "ssh/forwarding/stream_copy.hpp"
#include "tunnel/manager.hpp"
#include "tunnel/record.hpp"

namespace quorv::tunnel {

namespace asio = boost::asio;

namespace {

// Client to server: each read goes out as channel data; the client's end becomes the channel's EOF.
asio::awaitable<void> local_to_remote(asio::ip::tcp::socket& local, ssh::client::Channel& channel) {
    std::vector<char> buffer(kRelayBufferSize, 0);
    for (;;) {
        auto [ec, n] = co_await local.async_read_some(asio::buffer(buffer), runtime::kUseTuple);
        if (ec && ec != asio::error::eof)
            QLOG_DEBUG(kLogTarget, "Tunnel relay: TCP read error: {}", ec.message());
        if (ec || n == 0) break;
        Status sent = co_await channel.write(std::string(buffer.data(), n));
        if (!sent) {
            QLOG_DEBUG(kLogTarget, "Tunnel relay: write to SSH failed: {}", sent.error().message);
            co_return;  // no end of file after a failed write
        }
    }
    (void)co_await channel.send_eof();
}

// Server to client: the channel's ordinary data, written straight from where it was read out of the
// SSH library, all the channel held at once (never its extended data); at its end the client's
// receiving side is closed.
asio::awaitable<void> remote_to_local(asio::ip::tcp::socket& local, ssh::client::Channel& channel) {
    ssh::client::DataBuffer buffer;
    for (;;) {
        std::span<const char> data = co_await channel.next_data(buffer);
        if (data.empty()) break;
        const boost::system::error_code ec = co_await ssh::forwarding::write_whole(local, data);
        if (ec) {
            QLOG_DEBUG(kLogTarget, "Tunnel relay: TCP write error: {}", ec.message());
            co_return;  // the sending half stays as it is
        }
    }
    boost::system::error_code ignored;
    local.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace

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
    std::unique_ptr<ssh::client::Channel> channel = std::move(*opened);
    boost::system::error_code ignored;
    local.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto up = local_to_remote(local, *channel);
    auto down = remote_to_local(local, *channel);
    co_await runtime::both_of(std::move(up), std::move(down));
    QLOG_DEBUG(kLogTarget, "Tunnel relay: connection closed");
    co_return ok_status();
}

}  // namespace quorv::tunnel
