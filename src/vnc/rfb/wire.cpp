#include "vnc/rfb/wire.hpp"

namespace quorv::vnc::rfb {

bool ByteReader::u8(std::uint8_t& out) {
    if (!has(1)) return false;
    out = bytes_[pos_++];
    return true;
}

bool ByteReader::u16(std::uint16_t& out) {
    if (!has(2)) return false;
    out = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
    pos_ += 2;
    return true;
}

bool ByteReader::u32(std::uint32_t& out) {
    if (!has(4)) return false;
    out = (std::uint32_t{bytes_[pos_]} << 24) | (std::uint32_t{bytes_[pos_ + 1]} << 16) |
          (std::uint32_t{bytes_[pos_ + 2]} << 8) | std::uint32_t{bytes_[pos_ + 3]};
    pos_ += 4;
    return true;
}

bool ByteReader::s32(std::int32_t& out) {
    std::uint32_t value = 0;
    if (!u32(value)) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool ByteReader::skip(std::size_t count) {
    if (!has(count)) return false;
    pos_ += count;
    return true;
}

ByteView ByteReader::take(std::size_t count) {
    if (!has(count)) return {};
    ByteView out = bytes_.subspan(pos_, count);
    pos_ += count;
    return out;
}

bool read_pixel_format(ByteReader& in, PixelFormat& out) {
    if (!in.has(16)) return false;
    in.u8(out.bits_per_pixel);
    in.u8(out.depth);
    in.u8(out.big_endian);
    in.u8(out.true_colour);
    in.u16(out.red_max);
    in.u16(out.green_max);
    in.u16(out.blue_max);
    in.u8(out.red_shift);
    in.u8(out.green_shift);
    in.u8(out.blue_shift);
    in.skip(3);
    return true;
}

std::vector<std::int32_t> default_encodings() {
    return {encoding::tight,    encoding::zrle,   encoding::trle,         encoding::copy_rect,
            encoding::raw,      encoding::cursor, encoding::desktop_size, encoding::extended_desktop_size,
            encoding::last_rect};
}

namespace {
void put8(Bytes& out, std::uint8_t v) {
    out.push_back(v);
}
void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}
}  // namespace

Bytes set_pixel_format_message(const PixelFormat& f) {
    Bytes out;
    put8(out, 0);
    out.insert(out.end(), 3, 0);
    put8(out, f.bits_per_pixel);
    put8(out, f.depth);
    put8(out, f.big_endian);
    put8(out, f.true_colour);
    put16(out, f.red_max);
    put16(out, f.green_max);
    put16(out, f.blue_max);
    put8(out, f.red_shift);
    put8(out, f.green_shift);
    put8(out, f.blue_shift);
    out.insert(out.end(), 3, 0);
    return out;
}

Bytes set_encodings_message(const std::vector<std::int32_t>& encodings) {
    Bytes out;
    put8(out, 2);
    put8(out, 0);
    put16(out, static_cast<std::uint16_t>(encodings.size()));
    for (std::int32_t e : encodings) put32(out, static_cast<std::uint32_t>(e));
    return out;
}

Bytes update_request_message(bool incremental, std::uint16_t width, std::uint16_t height) {
    Bytes out;
    put8(out, 3);
    put8(out, incremental ? 1 : 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    return out;
}

Bytes key_event_message(std::uint32_t keysym, bool down) {
    Bytes out;
    put8(out, 4);
    put8(out, down ? 1 : 0);
    put16(out, 0);
    put32(out, keysym);
    return out;
}

Bytes pointer_event_message(std::uint16_t x, std::uint16_t y, std::uint8_t buttons) {
    Bytes out;
    put8(out, 5);
    put8(out, buttons);
    put16(out, x);
    put16(out, y);
    return out;
}

Bytes client_cut_text_message(std::string_view text) {
    Bytes out;
    put8(out, 6);
    out.insert(out.end(), 3, 0);
    put32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes set_desktop_size_message(std::uint16_t width, std::uint16_t height,
                               const std::vector<Screen>& screens) {
    Bytes out;
    put8(out, 251);
    put8(out, 0);
    put16(out, width);
    put16(out, height);
    put8(out, static_cast<std::uint8_t>(screens.size()));
    put8(out, 0);
    for (const Screen& s : screens) {
        put32(out, s.id);
        put16(out, s.x);
        put16(out, s.y);
        put16(out, s.width);
        put16(out, s.height);
        put32(out, s.flags);
    }
    return out;
}

}  // namespace quorv::vnc::rfb
