/*
 * Builds the bytes an RFB server would send, so that decoders can be tested against known pixels.
 * Out appends big-endian fields and returns itself for chaining. A test picture is four bytes per
 * pixel; encode_tile turns one tile of it into bytes, tiles walks a rectangle, and trle_rect and
 * zrle_rect choose the tile size, the latter also compressing through a Deflater. Two pieces of
 * state outlive a call: the zlib stream in a Deflater and the per-thread palette that the reuse
 * tiles depend on, so rectangles and tiles must be encoded in the order they are decoded.
 */
#include "rfb_test_codec.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

namespace quorv::vnc::rfb::testing {

Out& Out::u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
}
Out& Out::u16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
}
// High half first, which together with u16 gives the big-endian order of the wire.
Out& Out::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    return u16(static_cast<std::uint16_t>(v));
}
Out& Out::raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}
Out& Out::text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
}
// A negative encoding number goes out in two's complement: -239 is sent as ff ff ff 11.
Out& Out::rect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::int32_t encoding) {
    return u16(x).u16(y).u16(w).u16(h).s32(encoding);
}
Out& Out::update(std::uint16_t count) {
    return u8(0).u8(0).u16(count);
}
// Seven bits per byte, lowest first, with the top bit saying that another byte follows; a third
// byte carries eight bits. 10000 becomes 90 4e: 10000 & 0x7f is 0x10, plus the flag, then 10000 >>
// 7 is 0x4e. The length must not exceed 4194303 (22 bits).
Out& Out::compact(std::size_t length) {
    u8(static_cast<std::uint8_t>((length & 0x7F) | (length > 0x7F ? 0x80 : 0)));
    if (length > 0x7F) {
        u8(static_cast<std::uint8_t>(((length >> 7) & 0x7F) | (length > 0x3FFF ? 0x80 : 0)));
        if (length > 0x3FFF) u8(static_cast<std::uint8_t>(length >> 14));
    }
    return *this;
}

// make_unique zeroes the z_stream, and its null allocator fields make zlib use its default ones.
Deflater::Deflater() : z_(std::make_unique<z_stream>()) {
    if (deflateInit(z_.get(), 6) != Z_OK) throw std::runtime_error("deflateInit");
}
Deflater::~Deflater() {
    deflateEnd(z_.get());
}
// The sync flush ends the output on a byte boundary, so a decoder can recover all of this data
// before the next chunk exists. The stream is not reset, so later chunks may refer back to earlier
// data and decode only after them. The extra 64 bytes leave room for the flush marker; input left
// over counts as a failure.
Bytes Deflater::chunk(const Bytes& data) {
    Bytes out(deflateBound(z_.get(), data.size()) + 64);
    z_->next_in = const_cast<Bytef*>(data.data());
    z_->avail_in = static_cast<uInt>(data.size());
    z_->next_out = out.data();
    z_->avail_out = static_cast<uInt>(out.size());
    if (deflate(z_.get(), Z_SYNC_FLUSH) != Z_OK || z_->avail_in != 0) throw std::runtime_error("deflate");
    out.resize(out.size() - z_->avail_out);
    return out;
}

// With 200 colours and seed 1, pixel (10, 2) gets colour 10 / 3 + 14 + 1 = 18. Because 37 is odd,
// the red byte alone tells up to 256 colours apart.
Bytes picture(std::size_t w, std::size_t h, std::size_t colours, std::uint32_t seed) {
    Bytes out(w * h * 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // Horizontal runs of varying length, so every tile kind has runs and changes.
            const std::size_t c = ((x / (1 + (y % 5))) + y * 7 + seed) % colours;
            std::uint8_t* p = out.data() + (y * w + x) * 4;
            p[0] = static_cast<std::uint8_t>(c * 37 + seed);
            p[1] = static_cast<std::uint8_t>(c * 91 + 3);
            p[2] = static_cast<std::uint8_t>(c * 13 + 200);
            p[3] = 255;
        }
    return out;
}

Bytes rgb_of(const Bytes& rgbx) {
    Bytes out;
    out.reserve(rgbx.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < rgbx.size(); i += 4)
        out.insert(out.end(), rgbx.begin() + i, rgbx.begin() + i + 3);
    return out;
}

namespace {
struct Colour {
    std::uint8_t r, g, b;
    bool operator<(const Colour& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
    bool operator==(const Colour& o) const = default;
};

// The palette that the last palette tile used, for the reuse kinds.
thread_local std::vector<Colour> last_palette;

// The length is sent as run - 1, in bytes of 255 closed by one smaller byte. A run of 300 gives
// 255, 44; a run of 256 gives 255, 0, where the closing 0 is still needed to end the sum. The run
// must be at least 1.
void run_length(Out& out, std::size_t run) {
    std::size_t left = run - 1;
    while (left >= 255) {
        out.u8(255);
        left -= 255;
    }
    out.u8(static_cast<std::uint8_t>(left));
}
}  // namespace

// Palettes list colours in order of first appearance. The reuse kinds take the palette left by the
// last palette tile on this thread and throw if the tile holds a colour outside it.
Bytes encode_tile(const Bytes& rgbx, std::size_t stride, std::size_t x0, std::size_t y0, std::size_t w,
                  std::size_t h, TileKind kind) {
    std::vector<Colour> px;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* p = rgbx.data() + ((y0 + y) * stride + x0 + x) * 4;
            px.push_back({p[0], p[1], p[2]});
        }
    std::vector<Colour> palette;
    if (kind == TileKind::reuse_packed || kind == TileKind::reuse_palette_rle) {
        palette = last_palette;
    } else {
        for (const Colour& c : px)
            if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.push_back(c);
    }
    const auto index_of = [&](const Colour& c) {
        const auto it = std::find(palette.begin(), palette.end(), c);
        if (it == palette.end()) throw std::runtime_error("colour not in the palette");
        return static_cast<std::size_t>(it - palette.begin());
    };
    Out out;
    switch (kind) {
        case TileKind::raw:
            out.u8(0);
            for (const Colour& c : px) out.u8(c.r).u8(c.g).u8(c.b);
            break;
        case TileKind::solid:
            out.u8(1).u8(px[0].r).u8(px[0].g).u8(px[0].b);
            break;
        case TileKind::packed:
        case TileKind::reuse_packed: {
            if (palette.size() < 2 || palette.size() > 16) throw std::runtime_error("packed palette size");
            if (kind == TileKind::packed) {
                out.u8(static_cast<std::uint8_t>(palette.size()));
                for (const Colour& c : palette) out.u8(c.r).u8(c.g).u8(c.b);
                last_palette = palette;
            } else {
                out.u8(127);
            }
            // These widths divide 8, so the filled == 8 test below is hit exactly and no index
            // straddles two bytes.
            const std::size_t bits = palette.size() == 2 ? 1 : (palette.size() <= 4 ? 2 : 4);
            for (std::size_t y = 0; y < h; ++y) {
                unsigned acc = 0;
                std::size_t filled = 0;
                for (std::size_t x = 0; x < w; ++x) {
                    acc = (acc << bits) | static_cast<unsigned>(index_of(px[y * w + x]));
                    filled += bits;
                    if (filled == 8) {
                        out.u8(static_cast<std::uint8_t>(acc));
                        acc = 0;
                        filled = 0;
                    }
                }
                // Rows start on a new byte, so a partial byte is padded with low zero bits.
                // Indices 1, 2, 3 at 2 bits each give 011011, sent as 0x6c.
                if (filled > 0) out.u8(static_cast<std::uint8_t>(acc << (8 - filled)));
            }
            break;
        }
        case TileKind::rle: {
            out.u8(128);
            // The pixels are one flat list in row order, so a run may continue from the end of one
            // row into the next.
            for (std::size_t i = 0; i < px.size();) {
                std::size_t run = 1;
                while (i + run < px.size() && px[i + run] == px[i]) ++run;
                out.u8(px[i].r).u8(px[i].g).u8(px[i].b);
                run_length(out, run);
                i += run;
            }
            break;
        }
        case TileKind::palette_rle:
        case TileKind::reuse_palette_rle: {
            if (palette.empty() || palette.size() > 127) throw std::runtime_error("palette RLE size");
            if (kind == TileKind::palette_rle) {
                out.u8(static_cast<std::uint8_t>(128 + palette.size()));
                for (const Colour& c : palette) out.u8(c.r).u8(c.g).u8(c.b);
                last_palette = palette;
            } else {
                out.u8(129);
            }
            for (std::size_t i = 0; i < px.size();) {
                std::size_t run = 1;
                while (i + run < px.size() && px[i + run] == px[i]) ++run;
                const auto index = static_cast<std::uint8_t>(index_of(px[i]));
                // A single pixel is the bare index; the top bit marks that a run length follows.
                if (run == 1) {
                    out.u8(index);
                } else {
                    out.u8(index | 0x80);
                    run_length(out, run);
                }
                i += run;
            }
            break;
        }
    }
    return out.bytes;
}

namespace {
// Tiles at the right and bottom edges are cut to what remains: a width of 70 with size 64 gives
// tiles of 64 and 6. The first tile of a reuse kind is sent with its own palette, so later tiles
// may hold only that tile's colours.
Bytes tiles(const Bytes& rgbx, std::size_t w, std::size_t h, std::size_t size, TileKind kind) {
    Bytes out;
    bool first = true;
    for (std::size_t ty = 0; ty < h; ty += size)
        for (std::size_t tx = 0; tx < w; tx += size) {
            TileKind k = kind;
            // The reuse kinds need a palette first.
            if (first && k == TileKind::reuse_packed) k = TileKind::packed;
            if (first && k == TileKind::reuse_palette_rle) k = TileKind::palette_rle;
            first = false;
            const Bytes t = encode_tile(rgbx, w, tx, ty, std::min(size, w - tx), std::min(size, h - ty), k);
            out.insert(out.end(), t.begin(), t.end());
        }
    return out;
}
}  // namespace

Bytes trle_rect(const Bytes& rgbx, std::size_t w, std::size_t h, TileKind kind) {
    return tiles(rgbx, w, h, 16, kind);
}

// The whole rectangle is compressed as one chunk, since its compressed length must precede it.
Bytes zrle_rect(Deflater& stream, const Bytes& rgbx, std::size_t w, std::size_t h, TileKind kind) {
    const Bytes compressed = stream.chunk(tiles(rgbx, w, h, 64, kind));
    Out out;
    out.u32(static_cast<std::uint32_t>(compressed.size())).raw(compressed);
    return out.bytes;
}

// With a null buffer, TurboJPEG allocates the output itself, so it is copied out and then released
// with tjFree. A failed compression gives empty bytes.
Bytes jpeg_of(const Bytes& rgbx, std::size_t w, std::size_t h) {
    tjhandle tj = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, rgbx.data(), static_cast<int>(w), static_cast<int>(w * 4),
                               static_cast<int>(h), TJPF_RGBX, &data, &size, TJSAMP_444, 100, 0);
    Bytes out;
    if (rc == 0) out.assign(data, data + size);
    tjFree(data);
    tjDestroy(tj);
    return out;
}

// Both sizes must be multiples of 4, as three bytes are read at each step.
bool same_rgb(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i += 4)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) return false;
    return true;
}

}  // namespace quorv::vnc::rfb::testing
