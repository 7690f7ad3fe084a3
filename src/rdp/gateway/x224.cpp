#include "rdp/gateway/x224.hpp"

namespace quorv::rdp::gateway {

namespace {

constexpr std::uint8_t kTpktVersion = 0x03;
constexpr std::uint8_t kConnectionRequest = 0xE0;
constexpr std::uint8_t kConnectionConfirm = 0xD0;
constexpr std::uint8_t kNegRequest = 0x01;
constexpr std::uint8_t kNegResponse = 0x02;
constexpr std::uint8_t kNegFailure = 0x03;

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t le32(std::span<const std::uint8_t> b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

Error confirm_error(std::string text) {
    return make_error(Errc::invalid_argument, std::move(text));
}

}  // namespace

std::vector<std::uint8_t> encode_connection_request(const ConnectionRequest& request) {
    std::vector<std::uint8_t> body;  // after the length indicator
    body.push_back(kConnectionRequest);
    body.insert(body.end(), {0, 0, 0, 0, 0});  // destination and source references, class 0
    std::string prefix;
    if (request.routing_token) {
        prefix = *request.routing_token;
        if (prefix.size() < 2 || prefix.compare(prefix.size() - 2, 2, "\r\n") != 0) prefix += "\r\n";
    } else if (request.cookie_user) {
        prefix = "Cookie: mstshash=" + *request.cookie_user + "\r\n";
    }
    body.insert(body.end(), prefix.begin(), prefix.end());
    body.insert(body.end(), {kNegRequest, 0x00, 0x08, 0x00});
    put_le32(body, request.requested_protocols);

    std::vector<std::uint8_t> out;
    const std::size_t total = 4 + 1 + body.size();
    out.push_back(kTpktVersion);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(total >> 8));
    out.push_back(static_cast<std::uint8_t>(total & 0xFF));
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Result<ConnectionConfirm> decode_connection_confirm(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 11) return confirm_error("X.224 Connection Confirm too short");
    if (bytes[0] != kTpktVersion) return confirm_error("not a TPKT header");
    const std::size_t length = (static_cast<std::size_t>(bytes[2]) << 8) | bytes[3];
    if (length != bytes.size())
        return confirm_error("TPKT length does not match the X.224 Connection Confirm");
    const std::size_t indicator = bytes[4];
    if (indicator + 5 != bytes.size()) return confirm_error("X.224 length indicator does not match");
    if ((bytes[5] & 0xF0) != kConnectionConfirm) return confirm_error("not an X.224 Connection Confirm");
    auto negotiation = bytes.subspan(11);
    if (negotiation.empty()) return ConnectionConfirm{NegotiationResponse{}};
    if (negotiation.size() != 8) return confirm_error("RDP negotiation data of the wrong size");
    if (negotiation[2] != 0x08 || negotiation[3] != 0x00)
        return confirm_error("RDP negotiation data of the wrong length");
    switch (negotiation[0]) {
        case kNegResponse:
            return ConnectionConfirm{NegotiationResponse{negotiation[1], le32(negotiation.subspan(4))}};
        case kNegFailure:
            return ConnectionConfirm{NegotiationFailure{le32(negotiation.subspan(4))}};
        default:
            return confirm_error("unknown RDP negotiation message type");
    }
}

}  // namespace quorv::rdp::gateway
