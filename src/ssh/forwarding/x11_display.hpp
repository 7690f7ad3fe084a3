// The X11 display of a connection, prepared once: the first call finds the display and makes the
// forwarding cookies; every later call (the connection code and each session start may ask) gets
// what the first one recorded, or nothing when it failed or has not finished.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "ssh/forwarding/forward_records.hpp"
#include "x11/credentials.hpp"

namespace quorv::ssh::forwarding {

// The credential step's request from the connection's X11 settings.
x11::X11Request x11_request_of(const sshconf::X11Settings& settings);

// Nothing when X11 forwarding is off (the started flag is then left alone) or the set-up failed
// (logged once at warning level: "X11 forwarding: <reason>").
boost::asio::awaitable<std::shared_ptr<const x11::X11Record>> prepare_x11_display(
    std::shared_ptr<ForwardingState> state, x11::CredentialPlaces places = {});

}  // namespace quorv::ssh::forwarding
