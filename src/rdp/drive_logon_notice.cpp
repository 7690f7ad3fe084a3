#include "rdp/drive_logon_notice.hpp"

#include <freerdp/channels/rdpdr.h>

namespace quorv::rdp {

namespace {

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A capability request: component, packet id, count and padding, then the sets, each with its
// type, length (header included) and version before its body.
constexpr std::size_t kFirstSet = 8;
constexpr std::size_t kSetHeader = 8;
// The general set's body as FreeRDP reads it, and where its extended-PDU flags sit in it.
constexpr std::size_t kGeneralBody = 36;
constexpr std::size_t kExtendedPduInBody = 20;

std::optional<std::uint16_t> core_packet(std::span<const std::uint8_t> m) {
    if (m.size() < 4 || u16(m, 0) != RDPDR_CTYP_CORE) return std::nullopt;
    return u16(m, 2);
}

}  // namespace

bool announce_logon_notice(std::span<std::uint8_t> message) {
    if (message.size() < kFirstSet || core_packet(message) != PAKID_CORE_SERVER_CAPABILITY) return false;
    const std::uint16_t sets = u16(message, 4);
    std::size_t at = kFirstSet;
    for (std::uint16_t i = 0; i < sets; ++i) {
        if (message.size() - at < kSetHeader) return false;
        const std::uint16_t type = u16(message, at);
        const std::uint16_t length = u16(message, at + 2);
        if (length < kSetHeader || message.size() - at < length) return false;
        if (type == CAP_GENERAL_TYPE) {
            if (length != kSetHeader + kGeneralBody) return false;
            std::uint8_t& low = message[at + kSetHeader + kExtendedPduInBody];
            if ((low & RDPDR_USER_LOGGEDON_PDU) != 0) return false;
            low = static_cast<std::uint8_t>(low | RDPDR_USER_LOGGEDON_PDU);
            return true;
        }
        at += length;
    }
    return false;
}

bool LogonNoticeOrder::receive(std::span<const std::uint8_t> message, const Deliver& deliver) {
    switch (core_packet(message).value_or(0)) {
        case PAKID_CORE_SERVER_ANNOUNCE:
            // The server starts the channel over (Windows does after the logon).
            capabilities_seen_ = false;
            held_.reset();
            return deliver(message);
        case PAKID_CORE_USER_LOGGEDON:
            if (capabilities_seen_) return deliver(message);
            held_.emplace(message.begin(), message.end());
            return true;
        case PAKID_CORE_SERVER_CAPABILITY: {
            capabilities_seen_ = true;
            std::vector<std::uint8_t> marked(message.begin(), message.end());
            return announce_logon_notice(marked) ? deliver(marked) : deliver(message);
        }
        case PAKID_CORE_CLIENTID_CONFIRM: {
            if (!deliver(message)) return false;
            if (!held_ || !capabilities_seen_) return true;
            const std::vector<std::uint8_t> notice = std::move(*held_);
            held_.reset();
            return deliver(notice);
        }
        default:
            return deliver(message);
    }
}

}  // namespace quorv::rdp
