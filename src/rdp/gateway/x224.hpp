// The X.224 Connection Request a client opens an RDP connection with, and the decoder of the
// server's Connection Confirm (MS-RDPBCGR 2.2.1.1 and 2.2.1.2): TPKT header, X.224 TPDU and the
// RDP Negotiation Request, Response or Failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorv::rdp::gateway {

inline constexpr std::uint32_t kProtocolRdp = 0x0;
inline constexpr std::uint32_t kProtocolSsl = 0x1;
inline constexpr std::uint32_t kProtocolHybrid = 0x2;
inline constexpr std::uint32_t kProtocolHybridEx = 0x8;

struct ConnectionRequest {
    // A load-balance routing token, sent as is in place of the cookie when present.
    std::optional<std::string> routing_token;
    // "Cookie: mstshash=" and this name, when present and no routing token is.
    std::optional<std::string> cookie_user;
    std::uint32_t requested_protocols = kProtocolSsl;
};
std::vector<std::uint8_t> encode_connection_request(const ConnectionRequest& request);

struct NegotiationResponse {
    std::uint8_t flags = 0;
    std::uint32_t selected_protocol = kProtocolRdp;
};
struct NegotiationFailure {
    std::uint32_t failure_code = 0;
};
// A confirm without negotiation data selects standard RDP security.
using ConnectionConfirm = std::variant<NegotiationResponse, NegotiationFailure>;
Result<ConnectionConfirm> decode_connection_confirm(std::span<const std::uint8_t> bytes);

}  // namespace quorv::rdp::gateway
