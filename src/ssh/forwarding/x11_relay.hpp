// The relay of one X11 channel: the X client's set-up request must carry the connection's fake
// cookie, which is swapped for the real one before anything reaches the local display; then bytes
// flow both ways until the connection ends. A local display (":N", "unix:N") is reached through its
// Unix socket, any other through TCP port 6000 + N. Refusals are logged (target
// quorv_lib::ssh::x11) and close the channel; nothing reaches the front end.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>

#include "ssh/forwarding/forward_records.hpp"
#include "ssh/forwarding/server_channels.hpp"
#include "ssh/forwarding/stream_copy.hpp"
#include "x11/credentials.hpp"
#include "x11/display.hpp"

namespace quorv::ssh::forwarding {

inline constexpr std::string_view kX11LogTarget = "quorv_lib::ssh::x11";

struct X11RelayPlaces {
    // Where the local displays' sockets are (tests: their own X server's folder).
    std::filesystem::path socket_folder = std::filesystem::path(x11::kX11SocketFolder);
};

// Relays `channel` (the X client's end) to the record's display. The set-up phase has no time
// limit of its own; `idle` applies once bytes are relayed.
boost::asio::awaitable<void> relay_x11_channel(x11::X11Record record, std::unique_ptr<ByteStream> channel,
                                               IdleLimit idle, X11RelayPlaces places = {});

// The handler a connection gives its server-channel hooks: each channel gets a relay task of its
// own on the connection's runtime.
X11ChannelHandler x11_relay_handler(X11RelayPlaces places = {});

}  // namespace quorv::ssh::forwarding
