// The checks of touch and pen contacts (rdp/touch_input.hpp), apart from the channel: the program
// checks the page's contacts before they go to the session.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "rdp/touch_input.hpp"

namespace quorv::rdp {

namespace touch {

namespace {

// The contact state changes the protocol allows.
constexpr std::array<std::uint32_t, 8> kValidFlags = {
    kUp,
    kUp | kCanceled,
    kUpdate,
    kUpdate | kCanceled,
    kDown | kInRange | kInContact,
    kUpdate | kInRange | kInContact,
    kUp | kInRange,
    kUpdate | kInRange,
};

// The whole combination must match an entry, not just its single bits: 0x19 (down, in range, in
// contact) passes, while 0x01 (down alone) fails.
bool valid_flags(std::uint32_t flags) {
    return std::find(kValidFlags.begin(), kValidFlags.end(), flags) != kValidFlags.end();
}

// Both positions count from zero, so the first contact of the first frame is "frame 0 contact 0".
Error contact_error(std::size_t frame, std::size_t contact, std::string_view what) {
    return make_error(Errc::invalid_argument,
                      fmt::format("touch frame {} contact {}: {}", frame, contact, what));
}

}  // namespace

// Stops at the first fault. An empty list passes, and so does a frame without contacts.
Status validate_frames(const std::vector<Frame>& frames) {
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& contacts = frames[f].contacts;
        // Checked before the contacts, which also keeps the pairwise id comparison below to at
        // most 45 pairs per frame.
        if (contacts.size() > kMaxTouchContacts)
            return make_error(Errc::invalid_argument,
                              fmt::format("touch frame {}: more than {} contacts", f, kMaxTouchContacts));
        for (std::size_t c = 0; c < contacts.size(); ++c) {
            const Contact& k = contacts[c];
            if (!valid_flags(k.flags))
                return contact_error(f, c, fmt::format("invalid contact flags 0x{:02X}", k.flags));
            if (k.orientation && *k.orientation > 359) return contact_error(f, c, "orientation above 359");
            if (k.pressure && *k.pressure > 1024) return contact_error(f, c, "pressure above 1024");
            // Looks only at earlier contacts of the same frame, so the error names the second use.
            // The same id in the next frame is normal: that is how a contact moves.
            for (std::size_t o = 0; o < c; ++o)
                if (contacts[o].contact_id == k.contact_id)
                    return contact_error(f, c, "contact id used twice");
        }
    }
    return {};
}

// Pen frames have no limit on contacts here and no check for a repeated device id. Absent optional
// values are skipped.
Status validate_pen_frames(const std::vector<PenFrame>& frames) {
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& contacts = frames[f].contacts;
        for (std::size_t c = 0; c < contacts.size(); ++c) {
            const PenContact& k = contacts[c];
            if (!valid_flags(k.flags))
                return contact_error(f, c, fmt::format("invalid contact flags 0x{:02X}", k.flags));
            // Only the three lowest bits are defined: 0x5 passes, 0x8 is refused.
            if (k.pen_flags && (*k.pen_flags & ~0x7U) != 0) return contact_error(f, c, "undefined pen flags");
            if (k.pressure && *k.pressure > 1024) return contact_error(f, c, "pressure above 1024");
            if (k.rotation && *k.rotation > 359) return contact_error(f, c, "rotation above 359");
            if (k.tilt_x && (*k.tilt_x < -90 || *k.tilt_x > 90))
                return contact_error(f, c, "tilt outside -90..90");
            if (k.tilt_y && (*k.tilt_y < -90 || *k.tilt_y > 90))
                return contact_error(f, c, "tilt outside -90..90");
        }
    }
    return {};
}

}  // namespace touch

}  // namespace quorv::rdp
