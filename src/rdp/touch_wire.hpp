// The messages of the touch and pen input channel (Microsoft::Windows::RDS::Input): the client's
// ready answer, touch and pen events and the dismiss-hovering message, built byte by byte with the
// channel's variable-length integers, and the reading of the server's messages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "rdp/touch_input.hpp"

namespace quorv::rdp::touch::wire {

inline constexpr std::uint16_t kServerReady = 0x0001;
inline constexpr std::uint16_t kClientReady = 0x0002;
inline constexpr std::uint16_t kTouchEvent = 0x0003;
inline constexpr std::uint16_t kSuspendTouch = 0x0004;
inline constexpr std::uint16_t kResumeTouch = 0x0005;
inline constexpr std::uint16_t kDismissHovering = 0x0006;
inline constexpr std::uint16_t kPenEvent = 0x0008;

inline constexpr std::uint32_t kVersion1 = 0x00010000;
inline constexpr std::uint32_t kVersion2 = 0x00020000;
inline constexpr std::uint32_t kVersion3 = 0x00030000;

// The client's ready message: its flags, protocol version and most touch contacts at once.
std::vector<std::uint8_t> client_ready(std::uint32_t flags, std::uint32_t version,
                                       std::uint16_t max_contacts);

// One touch (pen) event message carrying `frames`; `first_offset_us` is the first frame's time since
// the previous frame sent on the channel (0 for the first ever), later frames follow at offset 0.
// Fails when a value does not fit the channel's integers (coordinates beyond ±0x1FFFFFFF, a
// rectangle edge beyond ±0x3FFF, more frames or contacts than 0x7FFF).
Result<std::vector<std::uint8_t>> touch_event(const std::vector<Frame>& frames,
                                              std::uint64_t first_offset_us);
Result<std::vector<std::uint8_t>> pen_event(const std::vector<PenFrame>& frames,
                                            std::uint64_t first_offset_us);
std::vector<std::uint8_t> dismiss_hovering(std::uint8_t contact_id);

// A message from the server: its event id and, for the ready message, the version and features.
struct ServerMessage {
    std::uint16_t event = 0;
    std::uint32_t version = 0;
    std::uint32_t features = 0;
};
Result<ServerMessage> read_server_message(std::span<const std::uint8_t> bytes);

}  // namespace quorv::rdp::touch::wire
