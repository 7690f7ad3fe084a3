// The front end's pointer, key and Unicode input as fast-path input events, and its touch contacts
// as the input channel's contacts.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "rdp/events.hpp"

namespace quorv::rdp {

// `action` is "down", "up", "move" or "wheel"; `button` 0 (left), 1 (middle) or 2 (right), checked
// for every action. A wheel turn carries its rotation (capped at 255 either way) as a 9-bit
// two's complement value beside the wheel flags: -120 gives 0x0388, +120 gives 0x0278.
// Refusals: "unknown mouse button {}", "unknown mouse action {}".
Result<fastpath::Pointer> pointer_event(std::uint16_t x, std::uint16_t y, std::string_view action,
                                        std::uint8_t button, std::int16_t delta);
fastpath::Keyboard key_event(std::uint8_t scancode, bool extended, bool release);
fastpath::Unicode unicode_event(std::uint16_t code, bool release);
// `action` is "down" (the finger touches), "move" (it is still down, maybe elsewhere), "up" (it was
// lifted) or "cancel" (the touch ends without its action); refusal: "unknown touch action {}".
Result<touch::Contact> touch_contact(std::uint8_t contact_id, std::uint16_t x, std::uint16_t y,
                                     std::string_view action);

}  // namespace quorv::rdp
