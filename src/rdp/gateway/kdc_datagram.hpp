// What the KDC network client makes of a datagram its KDC sent over UDP: the reply it hands back
// (the datagram behind its 4-byte big-endian length, as a TCP reply comes), and whether the KDC
// asks for the exchange to be made again over TCP (RFC 4120, 7.2.1: a reply too big for a
// datagram is answered with the error KRB_ERR_RESPONSE_TOO_BIG).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace quorv::rdp::gateway {

// The buffer one datagram is received into. A datagram that fills it may have been cut short.
inline constexpr std::size_t kKdcDatagramBuffer = 48000;

// The reply made of `datagram` (the bytes received into the buffer): refused with "invalid length"
// when it is empty or fills the buffer.
Result<std::vector<std::uint8_t>> kdc_datagram_reply(std::span<const std::uint8_t> datagram);

// Whether `datagram` is a KRB-ERROR whose error code is KRB_ERR_RESPONSE_TOO_BIG (52).
bool kdc_asks_for_tcp(std::span<const std::uint8_t> datagram);

}  // namespace quorv::rdp::gateway
