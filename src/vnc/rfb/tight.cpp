#include "vnc/rfb/tight.hpp"

#include "vnc/rfb/decode_helpers.hpp"
#include "vnc/rfb/errors.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace quorv::vnc::rfb {

namespace {

constexpr std::uint8_t kFill = 8;
constexpr std::uint8_t kJpeg = 9;
constexpr std::uint8_t kMaxBasic = 7;
constexpr std::size_t kMinToCompress = 12;
constexpr std::uint8_t kFilterCopy = 0;
constexpr std::uint8_t kFilterPalette = 1;
constexpr std::uint8_t kFilterGradient = 2;
constexpr std::size_t kKeptInflated = 4 * 1024 * 1024;

// Tight's compact length: 1 to 3 bytes, 7 bits each (the third gives 8). False when short.
bool compact_length(ByteReader& in, std::size_t& out, std::size_t& need) {
    const std::size_t start = in.position();
    std::uint8_t b = 0;
    out = 0;
    for (int i = 0; i < 3; ++i) {
        if (!in.u8(b)) {
            need = start + static_cast<std::size_t>(i) + 1;
            return false;
        }
        if (i == 2) {
            out |= std::size_t{b} << 14;
            break;
        }
        out |= std::size_t{b & 0x7FU} << (7 * i);
        if ((b & 0x80U) == 0) break;
    }
    return true;
}

void write_pixel(std::uint8_t* dst, const std::uint8_t* rgb) {
    dst[0] = rgb[0];
    dst[1] = rgb[1];
    dst[2] = rgb[2];
    dst[3] = 255;
}

// `count` pixels of three bytes to four, the fourth 255: each pixel but the last is one four-byte
// load (its fourth byte is the next pixel's first), one OR and one store.
void expand_pixels(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
    if (count == 0) return;
    constexpr std::uint32_t opaque = std::endian::native == std::endian::little ? 0xFF000000U : 0x000000FFU;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, src + i * 3, 4);
        v |= opaque;
        std::memcpy(dst + i * 4, &v, 4);
    }
    write_pixel(dst + (count - 1) * 4, src + (count - 1) * 3);
}

// Makes `out` `size` bytes long; what it held is not cleared (every byte is written after). False
// when the memory cannot be had.
bool allocate(Bytes& out, std::size_t size) {
    try {
        out.resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

DecodeStep decode_tight(const RectArea& rect, ByteView in, TightStreams& streams, TightOutput& out,
                        bool rgb_rows) {
    const std::size_t w = rect.width;
    const std::size_t h = rect.height;
    const std::size_t pixels = w * h;
    ByteReader r(in);
    std::uint8_t control = 0;
    if (!r.u8(control)) return DecodeStep::more(0, 1);
    const std::uint8_t resets = control & 0x0FU;
    const std::uint8_t type = control >> 4;
    const auto apply_resets = [&] {
        for (std::size_t i = 0; i < 4; ++i)
            if (resets & (1U << i)) streams.streams[i].reset();
    };

    if (type == kFill) {
        const ByteView rgb = r.take(3);
        if (rgb.empty()) return DecodeStep::more(0, r.position() + 3);
        apply_resets();
        out.jpeg = false;
        out.fill = true;
        std::copy(rgb.begin(), rgb.end(), out.colour.begin());
        return DecodeStep::finished(r.position());
    }
    if (type == kJpeg) {
        std::size_t length = 0;
        std::size_t need = 0;
        if (!compact_length(r, length, need)) return DecodeStep::more(0, need);
        if (!r.has(length)) return DecodeStep::more(0, r.position() + length);
        apply_resets();
        const ByteView data = r.take(length);
        out.jpeg = true;
        out.bytes.assign(data.begin(), data.end());
        return DecodeStep::finished(r.position());
    }
    if (type > kMaxBasic) return bad_image_data();

    const std::size_t stream = type & 0x03U;
    std::uint8_t filter = kFilterCopy;
    if ((type & 0x04U) && !r.u8(filter)) return DecodeStep::more(0, r.position() + 1);
    std::size_t palette_size = 0;
    ByteView palette;
    std::size_t row_bytes = w * 3;
    if (filter == kFilterPalette) {
        std::uint8_t count = 0;
        if (!r.u8(count)) return DecodeStep::more(0, r.position() + 1);
        palette_size = std::size_t{count} + 1;
        palette = r.take(palette_size * 3);
        if (palette.empty()) return DecodeStep::more(0, r.position() + palette_size * 3);
        row_bytes = palette_size == 2 ? (w + 7) / 8 : w;
    } else if (filter != kFilterCopy && filter != kFilterGradient) {
        return bad_image_data();
    }
    const std::size_t data_size = row_bytes * h;
    ByteView raw;
    ByteView compressed;
    if (data_size < kMinToCompress) {
        raw = r.take(data_size);
        if (data_size > 0 && raw.empty()) return DecodeStep::more(0, r.position() + data_size);
    } else {
        std::size_t length = 0;
        std::size_t need = 0;
        if (!compact_length(r, length, need)) return DecodeStep::more(0, need);
        if (!r.has(length)) return DecodeStep::more(0, r.position() + length);
        compressed = r.take(length);
    }

    // Everything is here: from now on the zlib stream changes.
    apply_resets();
    // The memory a rectangle far larger than a server's usual ones took is not kept for the next.
    if (streams.inflated.capacity() > kKeptInflated) Bytes().swap(streams.inflated);
    if (!compressed.empty() || data_size >= kMinToCompress) {
        Bytes& data = streams.inflated;
        if (!allocate(data, data_size)) return bad_image_data();
        if (!streams.streams[stream].inflate(compressed, data, true)) return bad_image_data();
        raw = data;
    }
    out.jpeg = false;
    if (rgb_rows && filter == kFilterCopy) {
        // The rows go on as they are; a short rectangle's bytes, not inflated, are copied to where
        // an inflated one's lie.
        if (raw.data() != streams.inflated.data()) {
            if (!allocate(streams.inflated, raw.size())) return bad_image_data();
            std::copy(raw.begin(), raw.end(), streams.inflated.begin());
        }
        out.rgb = true;
        return DecodeStep::finished(r.position());
    }
    if (!allocate(out.bytes, pixels * 4)) return bad_image_data();
    std::uint8_t* dst = out.bytes.data();

    if (filter == kFilterPalette) {
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = raw.data() + y * row_bytes;
            for (std::size_t x = 0; x < w; ++x) {
                std::size_t index = 0;
                if (palette_size == 2) {
                    index = (row[x / 8] >> (7 - x % 8)) & 1U;
                } else {
                    index = row[x];
                    if (index >= palette_size) return bad_image_data();
                }
                write_pixel(dst + (y * w + x) * 4, palette.data() + index * 3);
            }
        }
    } else if (filter == kFilterGradient) {
        Bytes previous(w * 3, 0);
        Bytes current(w * 3, 0);
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* src = raw.data() + y * row_bytes;
            for (std::size_t x = 0; x < w; ++x) {
                for (std::size_t c = 0; c < 3; ++c) {
                    const int left = x > 0 ? current[(x - 1) * 3 + c] : 0;
                    const int up = previous[x * 3 + c];
                    const int up_left = x > 0 ? previous[(x - 1) * 3 + c] : 0;
                    int estimate = left + up - up_left;
                    estimate = estimate < 0 ? 0 : (estimate > 255 ? 255 : estimate);
                    current[x * 3 + c] = static_cast<std::uint8_t>(estimate + src[x * 3 + c]);
                }
                write_pixel(dst + (y * w + x) * 4, current.data() + x * 3);
            }
            std::swap(previous, current);
        }
    } else {
        expand_pixels(dst, raw.data(), pixels);
    }
    return DecodeStep::finished(r.position());
}

}  // namespace quorv::vnc::rfb
