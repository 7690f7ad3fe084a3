// What a panel asks of a running VNC session (the messages of its command channel), and how mouse
// input becomes pointer events with the held-button mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorv::vnc {

// Commands a session's channel holds at most; a panel's input beyond that is refused.
inline constexpr std::size_t kVncCommandCapacity = 256;

struct KeyInput {
    std::uint32_t keysym = 0;
    bool down = false;
};

enum class MouseAction : std::uint8_t { move = 0, press = 1, release = 2, wheel = 3 };

struct MouseInput {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::int16_t delta = 0;
    std::uint8_t button = 0;  // 0 left, 1 middle, 2 right
    MouseAction action = MouseAction::move;
};

struct ClipboardInput {
    std::string text;  // as the desktop clipboard holds it (UTF-8)
};

struct ResizeInput {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

struct CloseInput {};

using VncCommand = std::variant<KeyInput, MouseInput, ClipboardInput, ResizeInput, CloseInput>;

// The panel's words for mouse actions: "move", "down", "up", "wheel"; none for any other word.
std::optional<MouseAction> mouse_action_of(std::string_view word);

struct PointerEvent {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t mask = 0;

    bool operator==(const PointerEvent&) const = default;
};

// The pointer events for one mouse input, updating `held` (bit 1 left, 2 middle, 4 right; buttons
// above 2 count as the right one). A press sets the button's bit, a release clears it, a move keeps
// the mask; each sends one event. A wheel sends the held mask plus 8 (delta above 0) or 16 (delta 0
// or below), then the held mask alone.
std::vector<PointerEvent> pointer_events(std::uint8_t& held, const MouseInput& input);

}  // namespace quorv::vnc
