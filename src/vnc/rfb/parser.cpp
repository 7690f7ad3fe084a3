/*
 * Turns received bytes into server events without blocking: each step consumes bytes, yields an
 * event, does both, or says how much input it needs first. A step looks at the parser's state in a
 * fixed order: a stored failure, bytes left to skip, an open update, and only then the type byte
 * of a new message. Within an update, the rectangle in progress is resumed before another header
 * is read. A finished rectangle is counted off in rect_done, which closes the update after the
 * last one so that message types are read again.
 */
#include "vnc/rfb/parser.hpp"

#include "vnc/rfb/cut_text.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/limits.hpp"

#include <algorithm>
#include <new>

namespace quorv::vnc::rfb {

namespace {
constexpr std::uint8_t kUpdate = 0;
constexpr std::uint8_t kColourMap = 1;
constexpr std::uint8_t kBell = 2;
constexpr std::uint8_t kCutText = 3;
}  // namespace

ServerMessageParser::ServerMessageParser(std::uint16_t width, std::uint16_t height)
    : width_(width), height_(height) {}

// Keeps the text in failed_, which makes the failure permanent; the copy has to come before the
// move. The returned step consumes nothing, whatever the caller had already counted.
ServerMessageParser::Step ServerMessageParser::fail(std::string text) {
    failed_ = text;
    Step step;
    step.event = ErrorEvent{std::move(text)};
    return step;
}

// Takes the caller's step with its consumed count and adds only the event. If the copy runs out of
// memory, the step from fail replaces it, so its consumed count is lost too.
ServerMessageParser::Step ServerMessageParser::band(Step step, std::uint16_t x, std::uint16_t y,
                                                    std::uint16_t width, std::uint16_t height, ByteView rows,
                                                    Bytes* owned, RowPixels pixels) {
    if (sink_) {
        sink_(x, y, width, height, rows, pixels);
        step.event = RowsWritten{x, y, width, height};
        return step;
    }
    // A RawRect does not record the pixel layout, so three-byte rows may come here only when there
    // is a sink.
    RawRect rect{x, y, width, height, {}};
    if (owned) {
        rect.pixels = std::move(*owned);
    } else {
        try {
            rect.pixels.assign(rows.begin(), rows.end());
        } catch (const std::bad_alloc&) {
            return fail(std::string(kTextImageData));
        }
    }
    step.event = std::move(rect);
    return step;
}

ServerMessageParser::Step ServerMessageParser::step(ByteView in) {
    if (failed_) {
        Step again;
        again.event = ErrorEvent{*failed_};
        return again;
    }
    if (skip_left_ > 0) {
        // Skipped bytes are dropped as they arrive, so the caller never has to gather them: with
        // 100 left and 30 received, 30 are consumed, 70 remain and the next step asks for just 1
        // byte.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_left_, in.size()));
        skip_left_ -= n;
        return Step{std::nullopt, n, skip_left_ > 0 ? 1U : 0U, std::nullopt};
    }
    // A rectangle header has no type byte, so reading on below during an update would take part of
    // its x position for a message type.
    if (in_update_) return rectangle(in);

    ByteReader r(in);
    std::uint8_t type = 0;
    if (!r.u8(type)) return Step{std::nullopt, 0, 1, std::nullopt};
    switch (type) {
        case kUpdate: {
            std::uint16_t count = 0;
            // A short header consumes nothing; the next step reads it again from the type byte.
            if (!r.skip(1) || !r.u16(count)) return Step{std::nullopt, 0, 4, std::nullopt};
            rects_left_ = count;
            in_update_ = count > 0;
            // An update without rectangles never reaches rect_done, so it is counted here.
            if (!in_update_) ++updates_read_;
            return Step{std::nullopt, 4, 0, std::nullopt};
        }
        case kColourMap: {
            std::uint16_t first = 0;
            std::uint16_t count = 0;
            if (!r.skip(1) || !r.u16(first) || !r.u16(count)) return Step{std::nullopt, 0, 6, std::nullopt};
            // Each colour is three 16-bit values, 6 bytes, so at most 65535 * 6 = 393210 bytes are
            // passed over without an event.
            skip_left_ = std::uint64_t{count} * 6;
            return Step{std::nullopt, 6, 0, std::nullopt};
        }
        case kBell: {
            Step step{Bell{}, 1, 0, std::nullopt};
            return step;
        }
        case kCutText: {
            std::uint32_t length = 0;
            if (!r.skip(3) || !r.u32(length)) return Step{std::nullopt, 0, 8, std::nullopt};
            // Checked before the text is asked for, so `need` stays within 8 bytes plus the cap.
            if (length > kMaxCutTextLength) {
                skip_left_ = length;
                return Step{std::nullopt, 8, 0, std::nullopt};
            }
            const ByteView text = r.take(length);
            // An empty view for a length above 0 means that the text is not all there yet; a
            // length of 0 goes on and yields an empty text.
            if (length > 0 && text.empty())
                return Step{std::nullopt, 0, 8 + std::size_t{length}, std::nullopt};
            Step step;
            step.event = ServerClipboard{
                latin1_to_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()))};
            step.consumed = 8 + std::size_t{length};
            return step;
        }
        default:
            return fail(std::string(kTextServerMessage));
    }
}

void ServerMessageParser::rect_done() {
    if (rects_left_ > 0) --rects_left_;
    if (rects_left_ == 0 && in_update_) {
        in_update_ = false;
        ++updates_read_;
    }
}

// One rectangle of an update: the rest of one in progress, else the next rectangle's header and what
// its encoding reads at once.
ServerMessageParser::Step ServerMessageParser::rectangle(ByteView in) {
    // At most one of these flags is set, since a new header is read only when all are clear.
    // fill_rows takes no input because its colour was consumed with the header, so it can go on
    // even when `in` is empty.
    if (raw_active_) return raw_rows(in);
    if (fill_active_) return fill_rows();
    if (zrle_active_) return zrle_rows(in);
    if (trle_active_) return trle_rows(in);

    ByteReader r(in);
    RectArea rect;
    std::int32_t enc = 0;
    if (!r.u16(rect.x) || !r.u16(rect.y) || !r.u16(rect.width) || !r.u16(rect.height) || !r.s32(enc))
        return Step{std::nullopt, 0, kRectHeader, std::nullopt};
    const ByteView body = in.subspan(kRectHeader);

    // Comes before the bounds check because pseudo-rectangles can use x and y for other things
    // than a position, as extended_desktop_size does.
    if (auto pseudo = pseudo_rectangle(rect, enc, in, body)) return std::move(*pseudo);

    if (enc != encoding::raw && enc != encoding::copy_rect && enc != encoding::tight &&
        enc != encoding::zrle && enc != encoding::trle)
        return fail(std::string(kTextServerMessage));
    // Every pixel rectangle lies inside the desktop before anything is read or allocated for it.
    if (std::uint32_t{rect.x} + rect.width > width_ || std::uint32_t{rect.y} + rect.height > height_)
        return fail(std::string(kTextImageData));

    switch (enc) {
        case encoding::raw:
            return start_raw(rect);
        case encoding::copy_rect:
            return copy_rect(rect, body);
        case encoding::tight:
            return tight_rect(rect, body);
        case encoding::zrle:
            return start_zrle(rect);
        // Only trle is left after the check above; an encoding added there needs a case here too,
        // or its data would be read as TRLE.
        default:
            return start_trle(rect);
    }
}

}  // namespace quorv::vnc::rfb
