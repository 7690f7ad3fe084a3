// What the RFB client yields from the server, one event at a time, in the order the server sent it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorv::vnc::rfb {

// Pixels of a rectangle: rows top to bottom, 4 bytes per pixel in the order red, green, blue and a
// fourth byte that is not meaningful.
struct RawRect {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Copy the desktop's rectangle at (src_x, src_y) to (x, y).
struct CopyRect {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    std::uint16_t src_x = 0, src_y = 0;
};

// A JPEG image for a rectangle, not yet decoded (see jpeg.hpp).
struct JpegRect {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint8_t> data;
};

// A cursor shape: width × height pixels red, green, blue, alpha (alpha 255 where the shape's mask
// is set, else 0). Width or height 0 means the server hides the cursor.
struct CursorShape {
    std::uint16_t hotspot_x = 0, hotspot_y = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

struct Screen {
    std::uint32_t id = 0;
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    std::uint32_t flags = 0;
    bool operator==(const Screen&) const = default;
};

// The desktop has (or keeps) this size. `screens` is the server's layout when it sent one.
struct DesktopSize {
    std::uint16_t width = 0, height = 0;
    std::vector<Screen> screens;
};

// Clipboard text from the server, already converted from ISO 8859-1 to UTF-8.
struct ServerClipboard {
    std::string text;
};

struct Bell {};

// The rows of this area were handed to the client's row sink (see RowSink): only a client given one
// yields it, in place of the RawRect it would otherwise have yielded.
struct RowsWritten {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
};

// How the rows handed to a row sink hold their pixels: four bytes each (red, green, blue, a byte
// that is not meaningful), or three (red, green, blue), as a Tight rectangle's data holds them.
enum class RowPixels : std::uint8_t { rgbx = 4, rgb = 3 };

// Where the rows of pixel rectangles go as they are decoded, instead of RawRect events: the area
// x, y, width x height and its rows, top to bottom, width x the pixel's bytes each, in the order
// the server sent them. The bytes are valid during the call only; raw rows are the received bytes
// themselves.
using RowSink =
    std::function<void(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                       std::span<const std::uint8_t> rows, RowPixels pixels)>;

// The server sent something the client cannot use; the text says what. Nothing follows.
struct ErrorEvent {
    std::string text;
};

using ServerEvent = std::variant<RawRect, CopyRect, JpegRect, CursorShape, DesktopSize, ServerClipboard, Bell,
                                 ErrorEvent, RowsWritten>;

}  // namespace quorv::vnc::rfb
