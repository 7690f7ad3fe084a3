#include "rdp/input_events.hpp"

#include <cstdlib>
#include <string>

namespace quorv::rdp {

namespace {
constexpr std::uint16_t kMove = 0x0800;
constexpr std::uint16_t kDown = 0x8000;
constexpr std::uint16_t kWheel = 0x0200;
constexpr std::uint16_t kWheelNegative = 0x0100;
constexpr std::uint16_t kButtonFlags[] = {0x1000, 0x4000, 0x2000};  // left, middle, right
}  // namespace

Result<fastpath::Pointer> pointer_event(std::uint16_t x, std::uint16_t y, std::string_view action,
                                        std::uint8_t button, std::int16_t delta) {
    if (button > 2)
        return make_error(Errc::invalid_argument, "unknown mouse button " + std::to_string(button));
    const std::uint16_t button_flag = kButtonFlags[button];
    fastpath::Pointer event{0, x, y};
    if (action == "down") {
        event.flags = button_flag | kDown;
    } else if (action == "up") {
        event.flags = button_flag;
    } else if (action == "move") {
        event.flags = kMove;
    } else if (action == "wheel") {
        const int magnitude = std::min(std::abs(static_cast<int>(delta)), 255);
        if (delta < 0) {
            // The rotation as a 9-bit two's complement value: its sign bit is the negative flag.
            event.flags = static_cast<std::uint16_t>(kWheel | ((0x200 - magnitude) & 0x1FF));
            event.flags |= kWheelNegative;
        } else {
            event.flags = static_cast<std::uint16_t>(kWheel | magnitude);
        }
    } else {
        return make_error(Errc::invalid_argument, "unknown mouse action " + std::string(action));
    }
    return event;
}

Result<touch::Contact> touch_contact(std::uint8_t contact_id, std::uint16_t x, std::uint16_t y,
                                     std::string_view action) {
    touch::Contact contact{contact_id, x, y, 0, {}, {}, {}};
    if (action == "down") {
        contact.flags = touch::kDown | touch::kInRange | touch::kInContact;
    } else if (action == "move") {
        contact.flags = touch::kUpdate | touch::kInRange | touch::kInContact;
    } else if (action == "up") {
        contact.flags = touch::kUp;
    } else if (action == "cancel") {
        contact.flags = touch::kUp | touch::kCanceled;
    } else {
        // The text is the page's; only a short, printable piece of it goes back.
        std::string shown;
        for (char c : action.substr(0, 32)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
        return make_error(Errc::invalid_argument, "unknown touch action " + shown);
    }
    return contact;
}

fastpath::Keyboard key_event(std::uint8_t scancode, bool extended, bool release) {
    return fastpath::Keyboard{static_cast<std::uint8_t>((extended ? 0x02 : 0) | (release ? 0x01 : 0)),
                              scancode};
}

fastpath::Unicode unicode_event(std::uint16_t code, bool release) {
    return fastpath::Unicode{static_cast<std::uint8_t>(release ? 0x01 : 0), code};
}

}  // namespace quorv::rdp
