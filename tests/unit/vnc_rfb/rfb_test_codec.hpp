// Test side of the RFB wire: message builders and encoders for the server's side (tiles of every
// ZRLE/TRLE kind, Tight rectangles, zlib streams), used by the decoder tests and the fake server.
#pragma once

#include "vnc/rfb/wire.hpp"

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::vnc::rfb::testing {

struct Out {
    Bytes bytes;
    Out& u8(std::uint8_t v);
    Out& u16(std::uint16_t v);
    Out& u32(std::uint32_t v);
    Out& s32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Out& raw(const Bytes& b);
    Out& text(std::string_view s);
    // Rectangle header.
    Out& rect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::int32_t encoding);
    // FramebufferUpdate header with `count` rectangles.
    Out& update(std::uint16_t count);
    // Tight compact length.
    Out& compact(std::size_t length);
};

// A deflate stream kept across rectangles, as a server keeps it.
class Deflater {
  public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    Bytes chunk(const Bytes& data);  // compressed with a sync flush

  private:
    std::unique_ptr<z_stream> z_;
};

// A w × h test picture (red, green, blue, 255) with `colours` distinct colours in stripes and blocks.
Bytes picture(std::size_t w, std::size_t h, std::size_t colours, std::uint32_t seed = 1);
// The same picture's pixels as 3-byte red, green, blue.
Bytes rgb_of(const Bytes& rgbx);

enum class TileKind { raw, solid, packed, rle, palette_rle, reuse_packed, reuse_palette_rle };

// One ZRLE/TRLE tile of w × h pixels taken from `rgbx` (row stride `stride` pixels) in the given kind.
// Palette kinds need at most 16 (packed) or 127 colours.
Bytes encode_tile(const Bytes& rgbx, std::size_t stride, std::size_t x0, std::size_t y0, std::size_t w,
                  std::size_t h, TileKind kind);
// Whole rectangles: every tile in `kind`.
Bytes trle_rect(const Bytes& rgbx, std::size_t w, std::size_t h, TileKind kind);
Bytes zrle_rect(Deflater& stream, const Bytes& rgbx, std::size_t w, std::size_t h, TileKind kind);

// A JPEG of the picture (quality 100, no subsampling).
Bytes jpeg_of(const Bytes& rgbx, std::size_t w, std::size_t h);

// Only the red, green and blue bytes of two pictures compared; the fourth byte is ignored.
bool same_rgb(const Bytes& a, const Bytes& b);

}  // namespace quorv::vnc::rfb::testing
