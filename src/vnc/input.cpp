#include "vnc/input.hpp"

namespace quorv::vnc {

std::optional<MouseAction> mouse_action_of(std::string_view word) {
    if (word == "move") return MouseAction::move;
    if (word == "down") return MouseAction::press;
    if (word == "up") return MouseAction::release;
    if (word == "wheel") return MouseAction::wheel;
    return std::nullopt;
}

std::vector<PointerEvent> pointer_events(std::uint8_t& held, const MouseInput& input) {
    const unsigned index = input.button < 2 ? input.button : 2U;
    const auto bit = static_cast<std::uint8_t>(1U << index);
    switch (input.action) {
        case MouseAction::press:
            held = static_cast<std::uint8_t>(held | bit);
            break;
        case MouseAction::release:
            held = static_cast<std::uint8_t>(held & ~bit);
            break;
        case MouseAction::move:
            break;
        case MouseAction::wheel: {
            const std::uint8_t wheel = input.delta > 0 ? 8 : 16;
            return {{input.x, input.y, static_cast<std::uint8_t>(held | wheel)}, {input.x, input.y, held}};
        }
    }
    return {{input.x, input.y, held}};
}

}  // namespace quorv::vnc
