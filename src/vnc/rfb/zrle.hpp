// ZRLE and TRLE rectangles: tiles (64 × 64 inside a zlib stream for ZRLE, 16 × 16 uncompressed for
// TRLE) that are raw, solid, packed-palette, run-length or palette run-length coded, with 3-byte
// pixels red, green, blue.
#pragma once

#include "vnc/rfb/decode_step.hpp"
#include "vnc/rfb/wire.hpp"
#include "vnc/rfb/zstream.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorv::vnc::rfb {

// Decodes one ZRLE rectangle (4-byte length, then zlib data) whose data starts at `in[0]`; `pixels`
// gets width × height × 4 bytes. The zlib stream is touched only once all of the data is in `in`.
DecodeStep decode_zrle(const RectArea& rect, ByteView in, ZStream& stream, Bytes& pixels);

// Decodes a TRLE rectangle as its bytes arrive, tile by tile (a tile is taken only when whole).
class TrleDecoder {
  public:
    // Starts a rectangle (inside the desktop: the caller checks).
    void start(const RectArea& rect);
    // Takes the whole tiles at the front of `in`: need_more (consumed = bytes of whole tiles) or done.
    DecodeStep feed(ByteView in);
    Bytes take_pixels() { return std::move(pixels_); }

  private:
    RectArea rect_{};
    std::size_t tile_ = 0;
    Bytes pixels_;
    std::array<std::uint8_t, 128 * 3> palette_{};
    std::size_t palette_size_ = 0;
};

}  // namespace quorv::vnc::rfb
