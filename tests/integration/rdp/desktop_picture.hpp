// The desktop picture a test session has received: every whole image and every changed region put
// into a frame state, as the application's event pump does, so a test reads the picture the view
// would show whichever way the session sends it.
#pragma once

#include <cstdint>
#include <variant>

#include "frames/frame_state.hpp"
#include "rdp/events.hpp"

namespace quorv::rdp::testing {

inline bool is_desktop_event(const DriverOutputEvent& event) {
    return std::holds_alternative<output::FullImage>(event) ||
           std::holds_alternative<output::RegionUpdate>(event);
}

struct DesktopPicture {
    frames::FrameState state;

    // Puts a desktop event into the picture; true when `event` was one.
    bool apply(const DriverOutputEvent& event) {
        if (const auto* image = std::get_if<output::FullImage>(&event)) {
            if (image->width == 0 || image->height == 0) return true;
            (void)state.put_update_pixels(image->pixels, image->width, image->height,
                                          {0, 0, static_cast<std::uint16_t>(image->width - 1),
                                           static_cast<std::uint16_t>(image->height - 1)});
            return true;
        }
        if (const auto* region = std::get_if<output::RegionUpdate>(&event)) {
            (void)state.put_update_pixels(region->pixels, region->desktop_width, region->desktop_height,
                                          {region->left, region->top, region->right, region->bottom});
            return true;
        }
        return false;
    }
    bool is(int width, int height) const { return state.width() == width && state.height() == height; }
    // The pixel x, y as 0x00RRGGBB.
    std::uint32_t at(int x, int y) const {
        const std::uint8_t* p = &state.pixels()[(static_cast<std::size_t>(y) * state.width() + x) * 4];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
};

}  // namespace quorv::rdp::testing
