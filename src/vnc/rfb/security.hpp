// The RFB handshake's pure parts: the protocol version banner, the choice of a security type, and
// the VNC password response.
#pragma once

#include "core/result.hpp"
#include "vnc/rfb/wire.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::vnc::rfb {

enum class ProtocolVersion : std::uint8_t { v3_3, v3_7, v3_8 };

// The version to speak for the server's 12-byte banner "RFB xxx.yyy\n": 3.8 for 3.8 and later,
// 3.7 for 3.7, 3.3 for 3.3 to 3.6 (and 3.889 of some servers counts as 3.8). Nothing when the
// banner is not RFB.
std::optional<ProtocolVersion> parse_version_banner(ByteView banner);
// The 12-byte banner the client answers with.
std::string_view version_banner(ProtocolVersion version);

namespace security {
inline constexpr std::uint8_t invalid = 0;
inline constexpr std::uint8_t none = 1;
inline constexpr std::uint8_t vnc_auth = 2;
}  // namespace security

// True for a security type number that has a registered meaning (whether or not it is implemented).
bool is_known_security_type(std::uint32_t type);

// The type to use from the server's list (types None and VNC password, in the server's order of
// preference), or the error for a list without them: a known type gives the unsupported-login
// error, otherwise "Unknow VNC security type: " and the first unknown number.
Result<std::uint8_t> choose_security_type(ByteView offered);

// The 16-byte answer to a VNC password challenge: the challenge encrypted with DES, keyed with the
// first 8 bytes of the password (padded with zeros), each key byte's bits reversed.
Result<std::array<std::uint8_t, 16>> vnc_auth_response(std::string_view password, ByteView challenge);

}  // namespace quorv::vnc::rfb
