// What the client does with the server's own initiatives after key exchange: channels the
// server opens are refused (administratively prohibited) until forwarding takes them, and host
// keys the server announces go to the host-key update when one is set.
#pragma once

#include <libssh/libssh.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh::client {

class SessionCore;

// The SSH channel type name of a libssh channel-open subtype ("session", "direct-tcpip",
// "forwarded-tcpip", "x11", "auth-agent@openssh.com"; "unknown" otherwise).
std::string_view server_channel_type(int subtype);

// Installs the handler on the core's session: every server-opened channel is refused with
// reason 1 and its type recorded in `refused_channels`. On the strand only.
void install_event_handler(SessionCore& core);

// The key blobs of a "hostkeys-00@openssh.com" request's data: a sequence of SSH strings.
Result<std::vector<std::string>> parse_hostkeys_announcement(std::string_view request_data);

// Host keys announced by the server. Without an update handler (no client options) they are
// dropped silently; otherwise the handler's answer is the announcement's answer.
class HostKeyAnnouncements {
  public:
    using Update = std::function<Status(std::vector<std::string> key_blobs)>;
    explicit HostKeyAnnouncements(Update update = {}) : update_(std::move(update)) {}
    Status on_announcement(std::string_view request_data);

  private:
    Update update_;
};

}  // namespace quorv::ssh::client
