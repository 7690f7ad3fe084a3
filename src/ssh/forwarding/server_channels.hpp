// Channels the server opens for the connection: forwarded TCP connections of granted remote
// forwards (a fixed target, or SOCKS served from this computer under PermitRemoteOpen), X11
// connections (handed to the X11 relay) and agent connections (relayed to the local agent). A
// channel nobody asked for is refused with a warning; nothing here reaches the front end.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ssh/client/channel.hpp"
#include "ssh/client/client.hpp"
#include "ssh/client/server_channels.hpp"
#include "ssh/forwarding/forward_records.hpp"

namespace quorv::ssh::forwarding {

// The X11 relay: owns the channel from the call on (connects the local display, checks the
// connection set-up and its cookie, relays, releases the channel). Called on the connection's
// strand; must start its own task and return at once.
using X11ChannelHandler = std::function<void(std::unique_ptr<client::Channel> channel,
                                             std::shared_ptr<const x11::X11Record> record, IdleLimit idle)>;

struct ServerChannelHooks {
    X11ChannelHandler x11;  // empty: X11 channels are refused as with X11 forwarding off
    // Where agent channels go; empty: the connection's forward_agent setting decides (see agent_forward).
};

// The sink a connection with forwarding gives its client. Holds the connection's state.
class ForwardingChannels final : public client::ServerChannelSink {
  public:
    ForwardingChannels(std::shared_ptr<ForwardingState> state, ServerChannelHooks hooks)
        : state_(std::move(state)), hooks_(std::move(hooks)) {}
    void on_open(const client::ServerChannelOpen& open, const client::AcceptChannel& accept) override;
    const std::shared_ptr<ForwardingState>& state() const { return state_; }

  private:
    std::shared_ptr<ForwardingState> state_;
    ServerChannelHooks hooks_;
};

// The connection's forwarding state, when its client carries one.
std::shared_ptr<ForwardingState> forwarding_state_of(const client::Client& connection);
// Creates the state for `options` and gives it to the client (replacing any sink it had).
std::shared_ptr<ForwardingState> attach_forwarding(client::Client& connection, ForwardingOptions options,
                                                   ServerChannelHooks hooks = {});

// The entry points (on the connection's strand, inside libssh's message handling).
void handle_forwarded_tcpip(const std::shared_ptr<ForwardingState>& state,
                            const client::AcceptChannel& accept, std::string_view connected_address,
                            std::uint32_t connected_port);
void handle_x11_channel(const std::shared_ptr<ForwardingState>& state, const X11ChannelHandler& relay,
                        const client::AcceptChannel& accept);
void handle_agent_channel(const std::shared_ptr<ForwardingState>& state, const client::AcceptChannel& accept);

// PermitRemoteOpen: whether a remote dynamic forward may open host:port (none: not set).
bool remote_open_permitted(const std::optional<std::vector<std::string>>& permit, std::string_view host,
                           std::uint16_t port);

// A TCP connection to the target ("localhost" for a port alone); a socket path fails at once.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> connect_forward_target(ForwardTarget target);

}  // namespace quorv::ssh::forwarding
