// Raw and CopyRect rectangles: raw rows are handed on as they arrive.
#include "vnc/rfb/parser.hpp"

#include "vnc/rfb/errors.hpp"

#include <algorithm>

namespace quorv::vnc::rfb {

ServerMessageParser::Step ServerMessageParser::start_raw(const RectArea& rect) {
    // Taken row by row from the next step on.
    if (rect.width == 0 || rect.height == 0) {
        // No pixel data follows an empty rectangle, and a width of 0 would make raw_rows divide by
        // zero.
        rect_done();
        return Step{std::nullopt, kRectHeader, 0, std::nullopt};
    }
    raw_active_ = true;
    raw_rect_ = rect;
    raw_rows_done_ = 0;
    return Step{std::nullopt, kRectHeader, 0, std::nullopt};
}

ServerMessageParser::Step ServerMessageParser::raw_rows(ByteView in) {
    const std::size_t row_bytes = std::size_t{raw_rect_.width} * 4;
    // Only whole rows are taken: at width 100 a row is 400 bytes, so 1000 received bytes give 2
    // rows, and the other 200 stay in the input for the next step.
    const std::size_t rows = std::min<std::size_t>(in.size() / row_bytes, raw_rect_.height - raw_rows_done_);
    if (rows == 0) return Step{std::nullopt, 0, row_bytes, std::nullopt};
    const std::size_t size = rows * row_bytes;
    const auto top = static_cast<std::uint16_t>(raw_rect_.y + raw_rows_done_);
    Step step;
    step.consumed = size;
    step = band(std::move(step), raw_rect_.x, top, raw_rect_.width, static_cast<std::uint16_t>(rows),
                in.first(size));
    // Without a sink the copy in `band` can run out of memory; the rows then do not count as done.
    if (failed_) return step;
    raw_rows_done_ = static_cast<std::uint16_t>(raw_rows_done_ + rows);
    if (raw_rows_done_ == raw_rect_.height) {
        raw_active_ = false;
        rect_done();
    }
    return step;
}

ServerMessageParser::Step ServerMessageParser::copy_rect(const RectArea& rect, ByteView body) {
    ByteReader b(body);
    CopyRect copy{rect.x, rect.y, rect.width, rect.height, 0, 0};
    if (!b.u16(copy.src_x) || !b.u16(copy.src_y)) return Step{std::nullopt, 0, kRectHeader + 4, std::nullopt};
    // `rectangle` has checked the destination only; the source must lie inside the desktop as
    // well. The sums are 32-bit so that they cannot wrap.
    if (std::uint32_t{copy.src_x} + rect.width > width_ || std::uint32_t{copy.src_y} + rect.height > height_)
        return fail(std::string(kTextImageData));
    rect_done();
    Step step;
    step.consumed = kRectHeader + 4;
    // An empty copy is consumed and counted but yields no event.
    if (rect.width != 0 && rect.height != 0) step.event = copy;
    return step;
}

}  // namespace quorv::vnc::rfb
