#include "rdp/events.hpp"

#include <cstdio>

namespace quorv::rdp {

std::string SessionError::text() const {
    return "[" + context + "] " + description;
}

std::string DisconnectReason::text() const {
    switch (kind) {
        case Kind::UserInitiated:
            return "UserInitiated";
        case Kind::ServerInitiated:
            return "ServerInitiated";
        case Kind::Other:
            break;
    }
    std::string out = "Other(\"";
    for (unsigned char c : other) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\")";
}

std::string_view cause_name(ResizeReconnectCause cause) {
    switch (cause) {
        case ResizeReconnectCause::DisplayControlUnavailable:
            return "DisplayControlUnavailable";
        case ResizeReconnectCause::CapabilitiesTimedOut:
            return "CapabilitiesTimedOut";
        case ResizeReconnectCause::ReactivationTimedOut:
            return "ReactivationTimedOut";
    }
    return "DisplayControlUnavailable";
}

bool is_latest_value(const DriverOutputEvent& event) {
    return std::holds_alternative<output::FullImage>(event) ||
           std::holds_alternative<output::PointerDefault>(event) ||
           std::holds_alternative<output::PointerHidden>(event) ||
           std::holds_alternative<output::PointerPosition>(event) ||
           std::holds_alternative<output::PointerBitmap>(event);
}

}  // namespace quorv::rdp
