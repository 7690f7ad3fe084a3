#include "vnc/rfb/zrle.hpp"

#include "vnc/rfb/decode_helpers.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/limits.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace quorv::vnc::rfb {

namespace {

enum class Tile { ok, short_input, bad };

struct Palette {
    std::uint8_t* colours;  // 128 × 3 bytes
    std::size_t& size;
};

bool read_cpixels(ByteReader& r, std::size_t count, std::uint8_t* out) {
    const ByteView bytes = r.take(count * 3);
    if (count > 0 && bytes.empty()) return false;
    std::copy(bytes.begin(), bytes.end(), out);
    return true;
}

void put(std::uint8_t* dst, const std::uint8_t* rgb) {
    dst[0] = rgb[0];
    dst[1] = rgb[1];
    dst[2] = rgb[2];
    dst[3] = 255;
}

// Reads a run length (bytes of 255 continue it); false when short, `bad` when it exceeds `left`.
bool run_length(ByteReader& r, std::size_t left, std::size_t& run, bool& too_long) {
    run = 1;
    std::uint8_t b = 0;
    do {
        if (!r.u8(b)) return false;
        run += b;
        if (run > left) {
            too_long = true;
            return true;
        }
    } while (b == 255);
    return true;
}

// One tile of tw × th pixels into `dst` (row stride in bytes). TRLE allows palette reuse (127, 129).
Tile decode_tile(ByteReader& r, std::size_t tw, std::size_t th, bool trle, Palette palette, std::uint8_t* dst,
                 std::size_t stride) {
    std::uint8_t sub = 0;
    if (!r.u8(sub)) return Tile::short_input;
    const std::size_t count = tw * th;
    const auto at = [&](std::size_t i) { return dst + (i / tw) * stride + (i % tw) * 4; };

    if (sub == 0) {
        const ByteView bytes = r.take(count * 3);
        if (bytes.empty()) return Tile::short_input;
        for (std::size_t i = 0; i < count; ++i) put(at(i), bytes.data() + i * 3);
        return Tile::ok;
    }
    if (sub == 1) {
        const ByteView rgb = r.take(3);
        if (rgb.empty()) return Tile::short_input;
        for (std::size_t i = 0; i < count; ++i) put(at(i), rgb.data());
        return Tile::ok;
    }
    if ((sub >= 2 && sub <= 16) || (trle && sub == 127)) {
        if (sub != 127) {
            palette.size = sub;
            if (!read_cpixels(r, palette.size, palette.colours)) return Tile::short_input;
        } else if (palette.size < 2 || palette.size > 16) {
            return Tile::bad;
        }
        const std::size_t n = palette.size;
        const std::size_t bits = n == 2 ? 1 : (n <= 4 ? 2 : 4);
        const std::size_t row_bytes = (tw * bits + 7) / 8;
        const ByteView packed = r.take(row_bytes * th);
        if (packed.empty()) return Tile::short_input;
        const unsigned mask = (1U << bits) - 1;
        for (std::size_t y = 0; y < th; ++y) {
            const std::uint8_t* row = packed.data() + y * row_bytes;
            for (std::size_t x = 0; x < tw; ++x) {
                const std::size_t bit = x * bits;
                const std::size_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
                if (index >= n) return Tile::bad;
                put(dst + y * stride + x * 4, palette.colours + index * 3);
            }
        }
        return Tile::ok;
    }
    if (sub == 128) {
        std::size_t i = 0;
        while (i < count) {
            std::uint8_t rgb[3];
            if (!read_cpixels(r, 1, rgb)) return Tile::short_input;
            std::size_t run = 0;
            bool too_long = false;
            if (!run_length(r, count - i, run, too_long)) return Tile::short_input;
            if (too_long) return Tile::bad;
            for (std::size_t k = 0; k < run; ++k) put(at(i + k), rgb);
            i += run;
        }
        return Tile::ok;
    }
    if (sub >= 130 || (trle && sub == 129)) {
        if (sub != 129) {
            palette.size = sub - 128u;
            if (!read_cpixels(r, palette.size, palette.colours)) return Tile::short_input;
        } else if (palette.size == 0) {
            return Tile::bad;
        }
        const std::size_t n = palette.size;
        std::size_t i = 0;
        while (i < count) {
            std::uint8_t index = 0;
            if (!r.u8(index)) return Tile::short_input;
            std::size_t run = 1;
            if (index & 0x80U) {
                bool too_long = false;
                if (!run_length(r, count - i, run, too_long)) return Tile::short_input;
                if (too_long) return Tile::bad;
            }
            index &= 0x7FU;
            if (index >= n) return Tile::bad;
            for (std::size_t k = 0; k < run; ++k) put(at(i + k), palette.colours + std::size_t{index} * 3);
            i += run;
        }
        return Tile::ok;
    }
    return Tile::bad;
}

}  // namespace

void ZrleDecoder::start(const RectArea& rect) {
    rect_ = rect;
    have_length_ = false;
    left_ = 0;
    inflated_total_ = 0;
    inflated_.clear();
    inflated_begin_ = inflated_end_ = 0;
    tile_ = 0;
    band_.clear();
    band_height_ = 0;
    palette_size_ = 0;
}

bool ZrleDecoder::tiles_done() const {
    const std::size_t across = (std::size_t{rect_.width} + 63) / 64;
    return tile_ >= across * ((std::size_t{rect_.height} + 63) / 64);
}

Bytes ZrleDecoder::take_band() {
    band_height_ = 0;
    return std::move(band_);
}

DecodeStep ZrleDecoder::decode_tiles(bool& row_done) {
    const std::size_t w = rect_.width;
    const std::size_t h = rect_.height;
    const std::size_t across = (w + 63) / 64;
    ByteReader r(ByteView(inflated_.data() + inflated_begin_, inflated_end_ - inflated_begin_));
    std::size_t used = 0;
    row_done = false;
    while (!tiles_done()) {
        const std::size_t tx = (tile_ % across) * 64;
        const std::size_t ty = (tile_ / across) * 64;
        const std::size_t tw = std::min<std::size_t>(64, w - tx);
        const std::size_t th = std::min<std::size_t>(64, h - ty);
        if (tx == 0 && band_.size() != w * th * 4 && !allocate_zeroed(band_, w * th * 4))
            return bad_image_data();
        const std::size_t saved_palette = palette_size_;
        const Tile t = decode_tile(r, tw, th, false, Palette{palette_.data(), palette_size_},
                                   band_.data() + tx * 4, w * 4);
        if (t == Tile::bad) return bad_image_data();
        if (t == Tile::short_input) {
            palette_size_ = saved_palette;  // the tile is read again once more bytes are inflated
            break;
        }
        used = r.position();
        ++tile_;
        if (tile_ % across == 0) {
            band_y_ = static_cast<std::uint16_t>(rect_.y + ty);
            band_height_ = static_cast<std::uint16_t>(th);
            row_done = true;
            break;
        }
    }
    inflated_begin_ += used;
    return DecodeStep::finished(used);
}

DecodeStep ZrleDecoder::feed(ByteView in, ZStream& stream) {
    constexpr std::size_t kInflateRoom = 64 * 1024;
    ByteReader r(in);
    std::size_t consumed = 0;
    if (!have_length_) {
        std::uint32_t length = 0;
        if (!r.u32(length)) return DecodeStep::more(0, 4);
        if (length > kMaxZrleLength) return bad_image_data();
        left_ = length;
        have_length_ = true;
        consumed = 4;
    }
    const std::uint64_t w = rect_.width;
    const std::uint64_t h = rect_.height;
    const std::uint64_t tiles = ((w + 63) / 64) * ((h + 63) / 64);
    // The most a rectangle can take: 4 bytes a pixel (1-pixel runs) and a full palette per tile.
    const std::uint64_t bound = w * h * 4 + tiles * (1 + 127 * 3) + 64;
    for (;;) {
        if (!tiles_done()) {
            bool row_done = false;
            DecodeStep d = decode_tiles(row_done);
            if (d.kind == DecodeStep::Kind::failed) return d;
            if (row_done) return DecodeStep::finished(consumed);
        }
        if (tiles_done() && left_ == 0) return DecodeStep::finished(consumed);
        if (left_ == 0) return bad_image_data();  // the data ended inside a tile
        const std::size_t available = std::min<std::size_t>(left_, in.size() - consumed);
        if (available == 0) return DecodeStep::more(consumed, 1);
        // Room for more inflated bytes, the decoded ones dropped first; after the last tile the
        // rest of the data is inflated (the stream goes on into the next rectangle) and dropped.
        if (tiles_done()) inflated_begin_ = inflated_end_ = 0;
        if (inflated_begin_ > 0) {
            std::memmove(inflated_.data(), inflated_.data() + inflated_begin_,
                         inflated_end_ - inflated_begin_);
            inflated_end_ -= inflated_begin_;
            inflated_begin_ = 0;
        }
        if (inflated_.size() - inflated_end_ < kInflateRoom / 2) {
            try {
                inflated_.resize(inflated_end_ + kInflateRoom);
            } catch (const std::bad_alloc&) {
                return bad_image_data();
            }
        }
        const auto progress = stream.inflate_some(
            in.subspan(consumed, available),
            std::span<std::uint8_t>(inflated_.data() + inflated_end_, inflated_.size() - inflated_end_));
        if (!progress) return bad_image_data();
        if (progress->taken == 0 && progress->written == 0) {
            // The zlib stream ends here: what follows is unused, unless tiles still need data.
            if (!tiles_done()) return bad_image_data();
            consumed += available;
            left_ -= static_cast<std::uint32_t>(available);
            continue;
        }
        consumed += progress->taken;
        left_ -= static_cast<std::uint32_t>(progress->taken);
        inflated_end_ += progress->written;
        inflated_total_ += progress->written;
        if (inflated_total_ > bound) return bad_image_data();
    }
}

void TrleDecoder::start(const RectArea& rect) {
    rect_ = rect;
    tile_ = 0;
    palette_size_ = 0;
    band_.clear();
}

bool TrleDecoder::finished() const {
    const std::size_t across = (std::size_t{rect_.width} + 15) / 16;
    return tile_ >= across * ((std::size_t{rect_.height} + 15) / 16);
}

DecodeStep TrleDecoder::feed(ByteView in) {
    const std::size_t w = rect_.width;
    const std::size_t h = rect_.height;
    const std::size_t across = (w + 15) / 16;
    ByteReader r(in);
    std::size_t consumed = 0;
    while (!finished()) {
        const std::size_t tx = (tile_ % across) * 16;
        const std::size_t ty = (tile_ / across) * 16;
        const std::size_t tw = std::min<std::size_t>(16, w - tx);
        const std::size_t th = std::min<std::size_t>(16, h - ty);
        if (tx == 0 && band_.size() != w * th * 4 && !allocate_zeroed(band_, w * th * 4))
            return bad_image_data();
        const std::size_t saved_palette = palette_size_;
        const Tile t = decode_tile(r, tw, th, true, Palette{palette_.data(), palette_size_},
                                   band_.data() + tx * 4, w * 4);
        if (t == Tile::bad) return bad_image_data();
        if (t == Tile::short_input) {
            palette_size_ = saved_palette;  // the tile is read again whole
            return DecodeStep::more(consumed, in.size() - consumed + 1);
        }
        consumed = r.position();
        ++tile_;
        if (tile_ % across == 0) {
            band_y_ = static_cast<std::uint16_t>(rect_.y + ty);
            band_height_ = static_cast<std::uint16_t>(th);
            return DecodeStep::finished(consumed);
        }
    }
    return DecodeStep::finished(consumed);
}

}  // namespace quorv::vnc::rfb
