#include "ssh/client/event_handler.hpp"

#include <libssh/server.h>

#include <optional>

#include "ssh/client/channel_state.hpp"
#include "ssh/client/session_core.hpp"

namespace quorv::ssh::client {
namespace {

std::optional<ServerChannelOpen::Kind> routed_kind(int subtype) {
    switch (subtype) {
        case SSH_CHANNEL_FORWARDED_TCPIP:
            return ServerChannelOpen::Kind::forwarded_tcpip;
        case SSH_CHANNEL_X11:
            return ServerChannelOpen::Kind::x11;
        case SSH_CHANNEL_AUTH_AGENT:
            return ServerChannelOpen::Kind::agent;
        default:
            return std::nullopt;
    }
}

std::string text_or_empty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// Hands a forwarded, X11 or agent channel to the connection's forwarding; true when it took the
// channel (accepted), false when the channel is to be refused.
bool offer_to_forwarding(SessionCore& core, ssh_message message) {
    auto kind = routed_kind(ssh_message_subtype(message));
    if (!kind) return false;
    auto sink = core.server_channels();
    if (!sink) return false;
    ServerChannelOpen open;
    open.kind = *kind;
    if (*kind == ServerChannelOpen::Kind::forwarded_tcpip) {
        open.address = text_or_empty(ssh_message_channel_request_open_destination(message));
        open.port = static_cast<std::uint32_t>(ssh_message_channel_request_open_destination_port(message));
    }
    if (*kind != ServerChannelOpen::Kind::agent) {
        open.originator = text_or_empty(ssh_message_channel_request_open_originator(message));
        open.originator_port =
            static_cast<std::uint32_t>(ssh_message_channel_request_open_originator_port(message));
    }
    bool accepted = false;
    AcceptChannel accept = [&]() -> std::unique_ptr<Channel> {
        if (accepted) return nullptr;
        accepted = true;
        ssh_channel channel = ssh_message_channel_request_open_reply_accept(message);
        auto state = adopt_channel_state(core, channel);
        if (!state) return nullptr;
        return std::make_unique<Channel>(core.shared_from_this(), state);
    };
    sink->on_open(open, accept);
    return accepted;
}

int on_message(ssh_session /*session*/, ssh_message message, void* userdata) {
    auto* core = static_cast<SessionCore*>(userdata);
    if (ssh_message_type(message) != SSH_REQUEST_CHANNEL_OPEN) return 1;  // libssh's default answer
    if (offer_to_forwarding(*core, message)) {
        core->wake();
        return 0;
    }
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

}  // namespace quorv::ssh::client
