// The caps the RFB client checks every size, length and count from the server against before it
// allocates or copies anything.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorv::vnc::rfb {

// Largest desktop the client accepts: each side at most 16384 pixels, and at most 2^27 pixels in all
// (512 MiB as 4-byte pixels).
inline constexpr std::uint32_t kMaxDesktopSide = 16384;
inline constexpr std::uint64_t kMaxDesktopPixels = std::uint64_t{1} << 27;
// Largest cursor shape, per side.
inline constexpr std::uint32_t kMaxCursorSide = 1024;
// Longest desktop name and failure reason the client reads.
inline constexpr std::uint32_t kMaxNameLength = 64 * 1024;
// Longest server clipboard text kept; longer texts are read and dropped.
inline constexpr std::uint32_t kMaxCutTextLength = 16 * 1024 * 1024;
// Longest compressed block of a ZRLE rectangle (a bound well above what a 16384-pixel-wide row of tiles
// needs).
inline constexpr std::uint32_t kMaxZrleLength = 64 * 1024 * 1024;
// Most screens an extended desktop size message may list.
inline constexpr std::uint32_t kMaxScreens = 64;

// True when a desktop of width × height can be held.
constexpr bool desktop_size_allowed(std::uint32_t width, std::uint32_t height) {
    return width <= kMaxDesktopSide && height <= kMaxDesktopSide &&
           std::uint64_t{width} * height <= kMaxDesktopPixels;
}

}  // namespace quorv::vnc::rfb
