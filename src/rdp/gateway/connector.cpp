/*
 * Steps a small state machine through the start of the RDP sequence: send_request, wait_confirm,
 * then security_upgrade and upgraded, or standard_security as the other end. A call in the wrong
 * state returns an error or false and changes nothing, so the steps must be made in order. The
 * request is kept because the server's choice is checked against what it offered.
 */
#include "rdp/gateway/connector.hpp"

#include <fmt/format.h>

namespace quorv::rdp::gateway {

ConnectorResult<std::size_t> NegotiationConnector::step_request(std::vector<std::uint8_t>& out) {
    if (state_ != ConnectorState::send_request)
        return ConnectorError::general("invalid connector state (send request)");
    auto bytes = encode_connection_request(request_);
    out.insert(out.end(), bytes.begin(), bytes.end());
    state_ = ConnectorState::wait_confirm;
    return bytes.size();
}

ConnectorResult<std::size_t> NegotiationConnector::step_confirm(std::span<const std::uint8_t> confirm,
                                                                std::vector<std::uint8_t>& /*out*/) {
    if (state_ != ConnectorState::wait_confirm)
        return ConnectorError::general("invalid connector state (wait confirm)");
    auto decoded = decode_connection_confirm(confirm);
    if (!decoded) return ConnectorError::custom("X.224 Connection Confirm", decoded.error().message);
    if (const auto* failure = std::get_if<NegotiationFailure>(&*decoded))
        return ConnectorError::negotiation(failure->failure_code);
    const auto& response = std::get<NegotiationResponse>(*decoded);
    const std::uint32_t selected = response.selected_protocol;
    // Every selected bit must have been offered. With 0x3 offered, 0x2 passes, but 0x8 fails
    // because 0x8 & 0x3 is 0. A refusal leaves the state at wait_confirm.
    if (selected != kProtocolRdp && (selected & request_.requested_protocols) != selected)
        return ConnectorError::general(
            fmt::format("the server selected a protocol that was not offered (0x{:x})", selected));
    selected_ = selected;
    state_ = selected == kProtocolRdp ? ConnectorState::standard_security : ConnectorState::security_upgrade;
    return std::size_t{0};
}

bool NegotiationConnector::mark_security_upgrade_done() {
    if (state_ != ConnectorState::security_upgrade) return false;
    state_ = ConnectorState::upgraded;
    return true;
}

}  // namespace quorv::rdp::gateway
