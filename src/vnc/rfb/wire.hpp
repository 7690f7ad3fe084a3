// RFB wire helpers: a bounds-checked reader of big-endian values over received bytes, and the
// client-to-server messages.
#pragma once

#include "vnc/rfb/events.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorv::vnc::rfb {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Reads from the front of a byte span. Every read first checks that the bytes are there: a short
// read returns false (or an empty span) and leaves the position unchanged.
class ByteReader {
  public:
    explicit ByteReader(ByteView bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool has(std::size_t count) const { return remaining() >= count; }

    bool u8(std::uint8_t& out);
    bool u16(std::uint16_t& out);
    bool u32(std::uint32_t& out);
    bool s32(std::int32_t& out);
    bool skip(std::size_t count);
    // `count` bytes, or an empty span when fewer remain (check has() first when count may be 0).
    ByteView take(std::size_t count);

  private:
    ByteView bytes_;
    std::size_t pos_ = 0;
};

// The pixel format the client asks for: 32 bits per pixel, depth 24, little-endian, true colour,
// maxima 255, red shift 0, green 8, blue 16, so a pixel lies in memory as red, green, blue, padding.
struct PixelFormat {
    std::uint8_t bits_per_pixel = 32;
    std::uint8_t depth = 24;
    std::uint8_t big_endian = 0;
    std::uint8_t true_colour = 1;
    std::uint16_t red_max = 255, green_max = 255, blue_max = 255;
    std::uint8_t red_shift = 0, green_shift = 8, blue_shift = 16;
};
// Reads the 16 bytes of a pixel format (3 padding bytes included).
bool read_pixel_format(ByteReader& in, PixelFormat& out);

// Encoding numbers.
namespace encoding {
inline constexpr std::int32_t raw = 0;
inline constexpr std::int32_t copy_rect = 1;
inline constexpr std::int32_t tight = 7;
inline constexpr std::int32_t trle = 15;
inline constexpr std::int32_t zrle = 16;
inline constexpr std::int32_t cursor = -239;
inline constexpr std::int32_t desktop_size = -223;
inline constexpr std::int32_t last_rect = -224;
inline constexpr std::int32_t extended_desktop_size = -308;
}  // namespace encoding

// The encodings the client offers, in order of preference: Tight, ZRLE, TRLE, CopyRect, Raw, then the
// pseudo-encodings Cursor, DesktopSize, ExtendedDesktopSize, LastRect.
std::vector<std::int32_t> default_encodings();

// Client messages.
Bytes set_pixel_format_message(const PixelFormat& format);
Bytes set_encodings_message(const std::vector<std::int32_t>& encodings);
Bytes update_request_message(bool incremental, std::uint16_t width, std::uint16_t height);
Bytes key_event_message(std::uint32_t keysym, bool down);
Bytes pointer_event_message(std::uint16_t x, std::uint16_t y, std::uint8_t buttons);
// `text` is sent as it is (ISO 8859-1 bytes).
Bytes client_cut_text_message(std::string_view text);
Bytes set_desktop_size_message(std::uint16_t width, std::uint16_t height, const std::vector<Screen>& screens);

}  // namespace quorv::vnc::rfb
