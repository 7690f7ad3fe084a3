#include "ssh/client/event_handler.hpp"

#include <libssh/server.h>

#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client {
namespace {

int on_message(ssh_session /*session*/, ssh_message message, void* userdata) {
    auto* core = static_cast<SessionCore*>(userdata);
    if (ssh_message_type(message) != SSH_REQUEST_CHANNEL_OPEN) return 1;  // libssh's default answer
    core->note_refused_channel(std::string(server_channel_type(ssh_message_subtype(message))));
    // A channel-open request's default answer is a failure with reason 1 (administratively
    // prohibited); libssh frees the message after this returns.
    ssh_message_reply_default(message);
    core->wake();
    return 0;
}

}  // namespace

std::string_view server_channel_type(int subtype) {
    switch (subtype) {
        case SSH_CHANNEL_SESSION:
            return "session";
        case SSH_CHANNEL_DIRECT_TCPIP:
            return "direct-tcpip";
        case SSH_CHANNEL_FORWARDED_TCPIP:
            return "forwarded-tcpip";
        case SSH_CHANNEL_X11:
            return "x11";
        case SSH_CHANNEL_AUTH_AGENT:
            return "auth-agent@openssh.com";
        default:
            return "unknown";
    }
}

void install_event_handler(SessionCore& core) {
    core.call([&] {
        ssh_set_message_callback(core.session(), &on_message, &core);
        return 0;
    });
}

Result<std::vector<std::string>> parse_hostkeys_announcement(std::string_view data) {
    std::vector<std::string> keys;
    while (!data.empty()) {
        if (data.size() < 4)
            return make_error(Errc::invalid_argument, "hostkeys announcement: truncated length");
        auto b = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(data[i])); };
        std::size_t n = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
        data.remove_prefix(4);
        if (n > data.size())
            return make_error(Errc::invalid_argument, "hostkeys announcement: truncated key");
        if (n == 0) return make_error(Errc::invalid_argument, "hostkeys announcement: empty key");
        keys.emplace_back(data.substr(0, n));
        data.remove_prefix(n);
    }
    return keys;
}

Status HostKeyAnnouncements::on_announcement(std::string_view request_data) {
    if (!update_) return ok_status();
    auto keys = parse_hostkeys_announcement(request_data);
    if (!keys) return keys.error();
    return update_(std::move(*keys));
}

}  // namespace quorv::ssh::client
