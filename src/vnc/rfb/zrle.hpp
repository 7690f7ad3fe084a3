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

// Decodes a ZRLE rectangle (4-byte length, then zlib data) as its bytes arrive: the data is
// inflated as it comes, tiles are taken as soon as their inflated bytes are whole, and the
// rectangle is handed on a row of tiles (64 rows) at a time. Only that row, and the inflated bytes
// of a tile still incomplete, are held.
class ZrleDecoder {
  public:
    // Starts a rectangle (inside the desktop: the caller checks).
    void start(const RectArea& rect);
    // Takes what it can from the front of `in` (bytes taken are used for good): need_more
    // (consumed, and at least `need` more bytes wanted), or done: a row of tiles is whole
    // (has_band()), or the rectangle and all of its data are (finished()), or both.
    DecodeStep feed(ByteView in, ZStream& stream);
    bool has_band() const { return band_height_ > 0; }
    // The row of tiles just finished, as rows of 4-byte pixels, with its place.
    Bytes take_band();
    // The same rows, kept for the next band (their memory is reused); the band counts as taken.
    ByteView lend_band() {
        band_height_ = 0;
        return band_;
    }
    std::uint16_t band_y() const { return band_y_; }
    std::uint16_t band_height() const { return band_height_; }
    bool finished() const { return have_length_ && left_ == 0 && tiles_done(); }

  private:
    bool tiles_done() const;
    // Decodes whole tiles from the inflated bytes; true when a row of tiles became whole.
    DecodeStep decode_tiles(bool& row_done);

    RectArea rect_{};
    bool have_length_ = false;
    std::uint32_t left_ = 0;            // zlib bytes of the rectangle not yet taken
    std::uint64_t inflated_total_ = 0;  // bounded by what the rectangle can take
    Bytes inflated_;                    // [inflated_begin_, inflated_end_) not yet decoded
    std::size_t inflated_begin_ = 0, inflated_end_ = 0;
    std::size_t tile_ = 0;
    Bytes band_;
    std::uint16_t band_y_ = 0, band_height_ = 0;
    std::array<std::uint8_t, 128 * 3> palette_{};
    std::size_t palette_size_ = 0;
};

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
    // The same rows, kept for the next row of tiles (their memory is reused).
    ByteView lend_band() const { return band_; }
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
