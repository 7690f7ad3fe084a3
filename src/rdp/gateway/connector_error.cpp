/*
 * Builds gateway errors of three kinds and renders them as text or as the program's Error. Each
 * factory fills just the fields its kind needs and leaves the others at their defaults; text()
 * then chooses its format by kind.
 */
#include "rdp/gateway/connector_error.hpp"

#include <fmt/format.h>

namespace quorv::rdp::gateway {

ConnectorError ConnectorError::general(std::string context) {
    ConnectorError e;
    e.context = std::move(context);
    return e;
}

ConnectorError ConnectorError::custom(std::string context, std::string source) {
    ConnectorError e;
    e.kind = ConnectorErrorKind::custom;
    e.context = std::move(context);
    e.source = std::move(source);
    return e;
}

ConnectorError ConnectorError::negotiation(std::uint32_t failure_code) {
    ConnectorError e;
    e.kind = ConnectorErrorKind::negotiation;
    e.context = "RDP negotiation failed";
    e.failure_code = failure_code;
    return e;
}

std::string ConnectorError::text() const {
    switch (kind) {
        case ConnectorErrorKind::custom:
            // Context "WS connect" with source "timed out" gives "WS connect: timed out".
            return source ? fmt::format("{}: {}", context, *source) : context;
        case ConnectorErrorKind::negotiation:
            return fmt::format("{} (failure code {})", context, failure_code);
        case ConnectorErrorKind::general:
            break;
    }
    return context;
}

Error ConnectorError::to_error() const {
    // Tested before the kind, so a shutdown is not reported as a refusal or a network fault.
    if (cancelled) return make_error(Errc::cancelled, text());
    return make_error(kind == ConnectorErrorKind::negotiation ? Errc::refused : Errc::network, text());
}

}  // namespace quorv::rdp::gateway
