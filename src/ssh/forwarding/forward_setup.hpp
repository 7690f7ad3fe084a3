// The forwards of a session: its local and dynamic forwards, then its remote forwards, then the
// tunnel request, in configuration order, with the notices for the terminal and ExitOnForwardFailure;
// and one remote forward request, as the set-up and the escape command line's -R make it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/forwarding/forward_records.hpp"

namespace quorv::ssh::forwarding {

// How long a global request or a channel open may wait for the server's answer while the
// connection's lock is held.
inline constexpr std::chrono::seconds kServerAnswerLimit{30};

struct ForwardSetup {
    std::shared_ptr<ForwardRegistry> registry;
    std::vector<std::string> notices;
};

// The notice, or the error text.
boost::asio::awaitable<Result<std::string>> request_remote_forward(std::shared_ptr<ForwardRegistry> registry,
                                                                   ForwardSpec spec);
// Asks the server to stop a remote forward and forgets its grant: "Canceled remote forwarding on
// port {}", or the error text ("no such remote forward", the server's refusal).
boost::asio::awaitable<Result<std::string>> cancel_remote_forward(std::shared_ptr<ForwardRegistry> registry,
                                                                  std::uint32_t port);

// The registry and the notices, or the error that ends the session start.
boost::asio::awaitable<Result<ForwardSetup>> setup_forwardings(std::shared_ptr<SharedConnection> handle,
                                                               std::shared_ptr<ForwardingState> state);

// The tun step: always refused on this system.
Status open_tun_device(const sshconf::TunnelRequest& request);

}  // namespace quorv::ssh::forwarding
