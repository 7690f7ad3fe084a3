/*
 * Encodes the client's input channel messages and parses the server's. Each outgoing message is
 * built in a `Writer`, which reserves the length field at the start and fills it in when `finish`
 * runs. Touch and pen events share one template for the frame layout and differ only in the
 * function that writes a contact. A value too large for its encoding ends the event with an error
 * naming the frame, and the partly written bytes are dropped.
 */
#include "rdp/touch_wire.hpp"

#include <fmt/format.h>

#include "rdp/le_bytes.hpp"

namespace quorv::rdp::touch::wire {

namespace {

// Two bytes of event id, then four bytes of message length.
constexpr std::size_t kHeader = 6;

// The channel's integers carry their length in the top bits of the first byte, most significant
// byte first.
class Writer {
  public:
    explicit Writer(std::uint16_t event) {
        out_.u16(event);
        out_.u32(0);  // length, set by `finish`
    }
    void u8(std::uint8_t v) { out_.u8(v); }
    void u16(std::uint16_t v) { out_.u16(v); }
    void u32(std::uint32_t v) { out_.u32(v); }
    // One byte up to 0x7F; above that, the top bit marks a second byte, leaving 15 bits for the
    // value. 0x1234 becomes 92 34. False means nothing was written.
    bool two_unsigned(std::uint32_t v) {
        if (v > 0x7FFF) return false;
        if (v > 0x7F) u8(static_cast<std::uint8_t>(0x80 | (v >> 8)));
        u8(static_cast<std::uint8_t>(v));
        return true;
    }
    // Sign and magnitude, not two's complement: 0x40 is the sign bit and 0x80 marks a second byte.
    // -5 becomes 45, and -100 becomes C0 64.
    bool two_signed(std::int32_t v) {
        // Widened before negating, because the lowest 32-bit value has no positive counterpart in
        // 32 bits.
        const std::uint32_t m = v < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(v)) : v;
        if (m > 0x3FFF) return false;
        const std::uint8_t sign = v < 0 ? 0x40 : 0;
        if (m > 0x3F) {
            u8(static_cast<std::uint8_t>(0x80 | sign | (m >> 8)));
            u8(static_cast<std::uint8_t>(m));
        } else {
            u8(static_cast<std::uint8_t>(sign | m));
        }
        return true;
    }
    // The top two bits count the extra bytes, leaving 6, 14, 22 or 30 bits for the value. 1000
    // (0x3E8) needs one extra byte and becomes 43 E8.
    bool four_unsigned(std::uint32_t v) {
        if (v > 0x3FFFFFFF) return false;
        int extra = v > 0x3FFFFF ? 3 : v > 0x3FFF ? 2 : v > 0x3F ? 1 : 0;
        u8(static_cast<std::uint8_t>((extra << 6) | (v >> (8 * extra))));
        for (int i = extra - 1; i >= 0; --i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
        return true;
    }
    // As `four_unsigned`, but with one bit of the first byte given to the sign, so the magnitude
    // has 5, 13, 21 or 29 bits. -300 (magnitude 0x12C) becomes 61 2C.
    bool four_signed(std::int32_t v) {
        const std::uint32_t m = v < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(v)) : v;
        if (m > 0x1FFFFFFF) return false;
        const int extra = m > 0x1FFFFF ? 3 : m > 0x1FFF ? 2 : m > 0x1F ? 1 : 0;
        const std::uint8_t sign = v < 0 ? 0x20 : 0;
        u8(static_cast<std::uint8_t>((extra << 6) | sign | (m >> (8 * extra))));
        for (int i = extra - 1; i >= 0; --i) u8(static_cast<std::uint8_t>(m >> (8 * i)));
        return true;
    }
    // Three bits count the extra bytes, so the value has at most 61 bits. The loop adds bytes
    // until the leading part fits in five bits: 16000 (0x3E80) needs two extra and becomes 40 3E
    // 80.
    bool eight_unsigned(std::uint64_t v) {
        if (v > 0x1FFFFFFFFFFFFFFFULL) return false;
        int extra = 0;
        while (extra < 7 && (v >> (8 * extra)) > 0x1F) ++extra;
        u8(static_cast<std::uint8_t>((extra << 5) | (v >> (8 * extra))));
        for (int i = extra - 1; i >= 0; --i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
        return true;
    }
    // Must come last, as the length is the number of bytes written so far, header included. It
    // goes into bytes 2 to 5, lowest byte first.
    std::vector<std::uint8_t> finish() {
        std::vector<std::uint8_t> out = out_.take();
        const auto n = static_cast<std::uint32_t>(out.size());
        for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<std::uint8_t>(n >> (8 * i));
        return out;
    }

  private:
    ByteWriter out_;
};

Error too_large(std::string_view what, std::size_t frame, std::size_t contact) {
    return make_error(
        Errc::invalid_argument,
        fmt::format("touch frame {} contact {}: {} too large for the input channel", frame, contact, what));
}

Status frame_header(Writer& w, std::size_t frame, std::size_t contacts, std::uint64_t offset_us) {
    // The second test catches counts that the cast to 32 bits would wrap: 0x100000001 would
    // otherwise be written as 1.
    if (!w.two_unsigned(static_cast<std::uint32_t>(contacts)) || contacts > 0x7FFF)
        return make_error(Errc::invalid_argument, fmt::format("touch frame {}: too many contacts", frame));
    if (!w.eight_unsigned(offset_us))
        return make_error(Errc::invalid_argument,
                          fmt::format("touch frame {}: frame offset too large", frame));
    return {};
}

// Writes the encode time, the frame count, then each frame's header followed by its contacts.
// `write_contact` gets the frame and contact positions only for its error texts.
template <class FrameT, class WriteContact>
Result<std::vector<std::uint8_t>> event(std::uint16_t id, const std::vector<FrameT>& frames,
                                        std::uint64_t first_offset_us, WriteContact write_contact) {
    // This limit is what allows the result of writing the frame count to be ignored below.
    if (frames.size() > 0x7FFF)
        return make_error(Errc::invalid_argument, "too many touch frames in one event");
    Writer w(id);
    w.four_unsigned(0);  // encode time: encoded as it arrives
    (void)w.two_unsigned(static_cast<std::uint32_t>(frames.size()));
    for (std::size_t f = 0; f < frames.size(); ++f) {
        // Only the first frame carries the time since the previous event; the others in the same
        // event have offset 0.
        QUORV_CHECK(frame_header(w, f, frames[f].contacts.size(), f == 0 ? first_offset_us : 0));
        for (std::size_t c = 0; c < frames[f].contacts.size(); ++c)
            QUORV_CHECK(write_contact(w, frames[f].contacts[c], f, c));
    }
    return w.finish();
}

}  // namespace

// These fields have fixed widths, unlike those of the events, so the message is always 16 bytes.
std::vector<std::uint8_t> client_ready(std::uint32_t flags, std::uint32_t version,
                                       std::uint16_t max_contacts) {
    Writer w(kClientReady);
    w.u32(flags);
    w.u32(version);
    w.u16(max_contacts);
    return w.finish();
}

Result<std::vector<std::uint8_t>> touch_event(const std::vector<Frame>& frames,
                                              std::uint64_t first_offset_us) {
    return event(kTouchEvent, frames, first_offset_us,
                 [](Writer& w, const Contact& k, std::size_t f, std::size_t c) -> Status {
                     // Tells the reader which optional values follow. They must be written below
                     // in the order of their bits: a contact with a rectangle and a pressure has
                     // 0x5, then the rectangle, then the pressure.
                     std::uint32_t fields = 0;
                     if (k.rect) fields |= 0x1;
                     if (k.orientation) fields |= 0x2;
                     if (k.pressure) fields |= 0x4;
                     w.u8(k.contact_id);
                     (void)w.two_unsigned(fields);
                     if (!w.four_signed(k.x)) return too_large("x", f, c);
                     if (!w.four_signed(k.y)) return too_large("y", f, c);
                     if (!w.four_unsigned(k.flags)) return too_large("flags", f, c);
                     // The chain runs left to right and stops at the first side that does not fit,
                     // which keeps the order left, top, right, bottom.
                     if (k.rect && !(w.two_signed(k.rect->left) && w.two_signed(k.rect->top) &&
                                     w.two_signed(k.rect->right) && w.two_signed(k.rect->bottom)))
                         return too_large("contact rectangle", f, c);
                     if (k.orientation && !w.four_unsigned(*k.orientation))
                         return too_large("orientation", f, c);
                     if (k.pressure && !w.four_unsigned(*k.pressure)) return too_large("pressure", f, c);
                     return {};
                 });
}

Result<std::vector<std::uint8_t>> pen_event(const std::vector<PenFrame>& frames,
                                            std::uint64_t first_offset_us) {
    return event(kPenEvent, frames, first_offset_us,
                 [](Writer& w, const PenContact& k, std::size_t f, std::size_t c) -> Status {
                     // The bits differ from those of touch: pressure is 0x2 here and 0x4 there.
                     // Pressure with `tilt_x` gives 0xA, and the values again follow in bit order.
                     std::uint32_t fields = 0;
                     if (k.pen_flags) fields |= 0x1;
                     if (k.pressure) fields |= 0x2;
                     if (k.rotation) fields |= 0x4;
                     if (k.tilt_x) fields |= 0x8;
                     if (k.tilt_y) fields |= 0x10;
                     w.u8(k.device_id);
                     (void)w.two_unsigned(fields);
                     if (!w.four_signed(k.x)) return too_large("x", f, c);
                     if (!w.four_signed(k.y)) return too_large("y", f, c);
                     if (!w.four_unsigned(k.flags)) return too_large("flags", f, c);
                     if (k.pen_flags && !w.four_unsigned(*k.pen_flags)) return too_large("pen flags", f, c);
                     if (k.pressure && !w.four_unsigned(*k.pressure)) return too_large("pressure", f, c);
                     if (k.rotation && !w.two_unsigned(*k.rotation)) return too_large("rotation", f, c);
                     if (k.tilt_x && !w.two_signed(*k.tilt_x)) return too_large("tilt", f, c);
                     if (k.tilt_y && !w.two_signed(*k.tilt_y)) return too_large("tilt", f, c);
                     return {};
                 });
}

// The header and one id: seven bytes in all.
std::vector<std::uint8_t> dismiss_hovering(std::uint8_t contact_id) {
    Writer w(kDismissHovering);
    w.u8(contact_id);
    return w.finish();
}

// Returns the event id for any message with a full header, and reads a body only for the ready
// message.
Result<ServerMessage> read_server_message(std::span<const std::uint8_t> b) {
    if (b.size() < kHeader)
        return make_error(Errc::invalid_argument, "input channel message shorter than its header");
    ByteReader r(b);
    ServerMessage m;
    m.event = r.u16();
    // Suspend, resume and unknown events end here, with the other fields left at their defaults.
    if (m.event != kServerReady) return m;
    r.skip(4);  // length
    m.version = r.u32();
    if (r.truncated()) return make_error(Errc::invalid_argument, "input channel ready message too short");
    // Features are read only from this version on; an older ready message may end right after its
    // version, at 10 bytes.
    if (m.version >= kVersion3) {
        m.features = r.u32();
        if (r.truncated())
            return make_error(Errc::invalid_argument, "input channel ready message without its features");
    }
    return m;
}

}  // namespace quorv::rdp::touch::wire
