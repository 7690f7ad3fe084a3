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

// Decodes a TRLE rectangle as its bytes arrive, tile by tile (a tile is taken only when whole),
// and hands it on a row of tiles at a time: only that row's pixels are held.
class TrleDecoder {
  public:
    // Starts a rectangle (inside the desktop: the caller checks).
    void start(const RectArea& rect);
    // Takes the whole tiles at the front of `in` up to the end of the current row of tiles:
    // need_more (consumed = bytes of whole tiles) or done (the row is whole: take_band()).
    DecodeStep feed(ByteView in);
    // The row of tiles just finished, as rows of 4-byte pixels; `y` and `height` give its place.
    Bytes take_band() { return std::move(band_); }
    std::uint16_t band_y() const { return band_y_; }
    std::uint16_t band_height() const { return band_height_; }
    // Every row of tiles has been handed on.
    bool finished() const;

  private:
    RectArea rect_{};
    std::size_t tile_ = 0;
    Bytes band_;
    std::uint16_t band_y_ = 0, band_height_ = 0;
    std::array<std::uint8_t, 128 * 3> palette_{};
    std::size_t palette_size_ = 0;
};

}  // namespace quorv::vnc::rfb
