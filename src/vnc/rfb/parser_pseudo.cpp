// The pseudo-rectangles of an update: the last rectangle's mark, desktop sizes and the cursor.
#include "vnc/rfb/parser.hpp"

#include "vnc/rfb/cursor.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/limits.hpp"

#include <fmt/format.h>

namespace quorv::vnc::rfb {

namespace {
constexpr std::uint16_t kReasonThisClient = 1;

std::string too_large(std::uint32_t width, std::uint32_t height) {
    return fmt::format("{}the desktop of {}x{} pixels is too large", kTextWithMessage, width, height);
}
}  // namespace

// An empty result means that `enc` is not handled here, and `rectangle` goes on with the same
// header.
std::optional<ServerMessageParser::Step> ServerMessageParser::pseudo_rectangle(const RectArea& rect,
                                                                               std::int32_t enc, ByteView in,
                                                                               ByteView body) {
    switch (enc) {
        case encoding::last_rect:
            // The mark ends the update whatever count it announced, so the count is cleared
            // outright; rect_done would take off only one rectangle.
            rects_left_ = 0;
            in_update_ = false;
            ++updates_read_;
            return Step{std::nullopt, kRectHeader, 0, std::nullopt};
        case encoding::desktop_size:
            // Checked before the assignment, so a refused size never becomes the bounds that later
            // rectangles are checked against.
            if (!desktop_size_allowed(rect.width, rect.height))
                return fail(too_large(rect.width, rect.height));
            width_ = rect.width;
            height_ = rect.height;
            // This message brings no layout, and the old one belongs to the former size.
            screens_.clear();
            rect_done();
            return Step{DesktopSize{width_, height_, {}}, kRectHeader, 0, std::nullopt};
        case encoding::extended_desktop_size:
            return extended_desktop_size(rect, in, body);
        case encoding::cursor: {
            CursorShape shape;
            const DecodeStep s = decode_cursor(rect, body, shape);
            if (s.kind == DecodeStep::Kind::failed) return fail(s.error);
            // The decoder counts from the body, so the header is added. Nothing is consumed, and
            // the next step decodes the shape again from its header; rect_done therefore waits
            // until it is complete, or the rectangle would be counted twice.
            if (s.kind == DecodeStep::Kind::need_more)
                return Step{std::nullopt, 0, kRectHeader + s.need, std::nullopt};
            rect_done();
            return Step{std::move(shape), kRectHeader + s.consumed, 0, std::nullopt};
        }
        default:
            return std::nullopt;
    }
}

ServerMessageParser::Step ServerMessageParser::extended_desktop_size(const RectArea& rect, ByteView in,
                                                                     ByteView body) {
    ByteReader b(body);
    std::uint8_t count = 0;
    if (!b.u8(count) || !b.skip(3)) return Step{std::nullopt, 0, kRectHeader + 4, std::nullopt};
    if (count > kMaxScreens) return fail(std::string(kTextServerMessage));
    // Four bytes hold the count and padding, and each screen takes 16 (4 + 4 * 2 + 4): two screens
    // make 12 + 4 + 32 = 48 bytes.
    const std::size_t total = kRectHeader + 4 + std::size_t{count} * 16;
    if (in.size() < total) return Step{std::nullopt, 0, total, std::nullopt};
    std::vector<Screen> screens(count);
    // The reads need no checks of their own because the whole message is known to be present.
    for (Screen& s : screens) {
        b.u32(s.id);
        b.u16(s.x);
        b.u16(s.y);
        b.u16(s.width);
        b.u16(s.height);
        b.u32(s.flags);
    }
    // A refused request still used up one rectangle of the update, so it is counted before the
    // early return.
    rect_done();
    Step step;
    step.consumed = total;
    // In this encoding x and y hold the reason and the status, not a position.
    const std::uint16_t reason = rect.x;
    const std::uint16_t status = rect.y;
    if (reason == kReasonThisClient) step.resize_status = status;
    if (reason == kReasonThisClient && status != 0) return step;  // refused: nothing changed
    if (!desktop_size_allowed(rect.width, rect.height)) return fail(too_large(rect.width, rect.height));
    width_ = rect.width;
    height_ = rect.height;
    // Copied here first, since the event then takes the vector itself.
    screens_ = screens;
    step.event = DesktopSize{width_, height_, std::move(screens)};
    return step;
}

}  // namespace quorv::vnc::rfb
