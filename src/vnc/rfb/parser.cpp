#include "vnc/rfb/parser.hpp"

#include "vnc/rfb/cursor.hpp"
#include "vnc/rfb/cut_text.hpp"
#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/limits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <new>

namespace quorv::vnc::rfb {

namespace {
constexpr std::uint8_t kUpdate = 0;
constexpr std::uint8_t kColourMap = 1;
constexpr std::uint8_t kBell = 2;
constexpr std::uint8_t kCutText = 3;
constexpr std::size_t kRectHeader = 12;
constexpr std::uint16_t kReasonThisClient = 1;

std::string too_large(std::uint32_t width, std::uint32_t height) {
    return fmt::format("{}the desktop of {}x{} pixels is too large", kTextWithMessage, width, height);
}
}  // namespace

ServerMessageParser::ServerMessageParser(std::uint16_t width, std::uint16_t height)
    : width_(width), height_(height) {}

ServerMessageParser::Step ServerMessageParser::fail(std::string text) {
    failed_ = text;
    Step step;
    step.event = ErrorEvent{std::move(text)};
    return step;
}

ServerMessageParser::Step ServerMessageParser::band(Step step, std::uint16_t x, std::uint16_t y,
                                                    std::uint16_t width, std::uint16_t height, ByteView rows,
                                                    Bytes* owned) {
    if (sink_) {
        sink_(x, y, width, height, rows);
        step.event = RowsWritten{x, y, width, height};
        return step;
    }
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
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_left_, in.size()));
        skip_left_ -= n;
        return Step{std::nullopt, n, skip_left_ > 0 ? 1U : 0U, std::nullopt};
    }
    if (in_update_) return rectangle(in);

    ByteReader r(in);
    std::uint8_t type = 0;
    if (!r.u8(type)) return Step{std::nullopt, 0, 1, std::nullopt};
    switch (type) {
        case kUpdate: {
            std::uint16_t count = 0;
            if (!r.skip(1) || !r.u16(count)) return Step{std::nullopt, 0, 4, std::nullopt};
            rects_left_ = count;
            in_update_ = count > 0;
            if (!in_update_) ++updates_read_;
            return Step{std::nullopt, 4, 0, std::nullopt};
        }
        case kColourMap: {
            std::uint16_t first = 0;
            std::uint16_t count = 0;
            if (!r.skip(1) || !r.u16(first) || !r.u16(count)) return Step{std::nullopt, 0, 6, std::nullopt};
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
            if (length > kMaxCutTextLength) {
                skip_left_ = length;
                return Step{std::nullopt, 8, 0, std::nullopt};
            }
            const ByteView text = r.take(length);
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

ServerMessageParser::Step ServerMessageParser::rectangle(ByteView in) {
    const auto rect_done = [this] {
        if (rects_left_ > 0) --rects_left_;
        if (rects_left_ == 0 && in_update_) {
            in_update_ = false;
            ++updates_read_;
        }
    };

    if (raw_active_) {
        const std::size_t row_bytes = std::size_t{raw_rect_.width} * 4;
        const std::size_t rows =
            std::min<std::size_t>(in.size() / row_bytes, raw_rect_.height - raw_rows_done_);
        if (rows == 0) return Step{std::nullopt, 0, row_bytes, std::nullopt};
        const std::size_t size = rows * row_bytes;
        const auto top = static_cast<std::uint16_t>(raw_rect_.y + raw_rows_done_);
        Step step;
        step.consumed = size;
        step = band(std::move(step), raw_rect_.x, top, raw_rect_.width, static_cast<std::uint16_t>(rows),
                    in.first(size));
        if (failed_) return step;
        raw_rows_done_ = static_cast<std::uint16_t>(raw_rows_done_ + rows);
        if (raw_rows_done_ == raw_rect_.height) {
            raw_active_ = false;
            rect_done();
        }
        return step;
    }

    if (fill_active_) {
        constexpr std::size_t kFillBandBytes = 1024 * 1024;
        const std::size_t row_bytes = std::size_t{fill_rect_.width} * 4;
        const std::size_t rows = std::min<std::size_t>(std::max<std::size_t>(kFillBandBytes / row_bytes, 1),
                                                       fill_rect_.height - fill_rows_done_);
        const auto top = static_cast<std::uint16_t>(fill_rect_.y + fill_rows_done_);
        // With a sink the band's memory is kept for the next band (filled again only when the size
        // or the colour differs); without one each band is an event of its own.
        Bytes fresh;
        Bytes& pixels = sink_ ? fill_band_ : fresh;
        const std::size_t size = rows * row_bytes;
        const bool same = sink_ && pixels.size() == size && size >= 4 && pixels[0] == fill_colour_[0] &&
                          pixels[1] == fill_colour_[1] && pixels[2] == fill_colour_[2];
        if (!same) {
            try {
                pixels.resize(size);
            } catch (const std::bad_alloc&) {
                return fail(std::string(kTextImageData));
            }
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                std::copy(fill_colour_.begin(), fill_colour_.end(),
                          pixels.begin() + static_cast<std::ptrdiff_t>(i));
                pixels[i + 3] = 255;
            }
        }
        Step step = band(Step{}, fill_rect_.x, top, fill_rect_.width, static_cast<std::uint16_t>(rows),
                         pixels, sink_ ? nullptr : &fresh);
        fill_rows_done_ = static_cast<std::uint16_t>(fill_rows_done_ + rows);
        if (fill_rows_done_ == fill_rect_.height) {
            fill_active_ = false;
            rect_done();
        }
        return step;
    }

    if (zrle_active_) {
        const DecodeStep s = zrle_.feed(in, zrle_stream_);
        if (s.kind == DecodeStep::Kind::failed) return fail(s.error);
        if (s.kind == DecodeStep::Kind::need_more)
            return Step{std::nullopt, s.consumed, s.need, std::nullopt};
        Step step;
        step.consumed = s.consumed;
        if (zrle_.has_band()) {
            const std::uint16_t y = zrle_.band_y(), h = zrle_.band_height();
            if (sink_) {
                step = band(std::move(step), zrle_rect_.x, y, zrle_rect_.width, h, zrle_.lend_band());
            } else {
                Bytes rows = zrle_.take_band();
                step = band(std::move(step), zrle_rect_.x, y, zrle_rect_.width, h, rows, &rows);
            }
        }
        if (zrle_.finished()) {
            zrle_active_ = false;
            rect_done();
        }
        return step;
    }

    if (trle_active_) {
        const DecodeStep s = trle_.feed(in);
        if (s.kind == DecodeStep::Kind::failed) return fail(s.error);
        if (s.kind == DecodeStep::Kind::need_more)
            return Step{std::nullopt, s.consumed, s.need, std::nullopt};
        // A row of tiles is whole: it goes on at once.
        Step step;
        step.consumed = s.consumed;
        if (sink_) {
            step = band(std::move(step), trle_rect_.x, trle_.band_y(), trle_rect_.width, trle_.band_height(),
                        trle_.lend_band());
        } else {
            Bytes rows = trle_.take_band();
            step = band(std::move(step), trle_rect_.x, trle_.band_y(), trle_rect_.width, trle_.band_height(),
                        rows, &rows);
        }
        if (trle_.finished()) {
            trle_active_ = false;
            rect_done();
        }
        return step;
    }

    ByteReader r(in);
    RectArea rect;
    std::int32_t enc = 0;
    if (!r.u16(rect.x) || !r.u16(rect.y) || !r.u16(rect.width) || !r.u16(rect.height) || !r.s32(enc))
        return Step{std::nullopt, 0, kRectHeader, std::nullopt};
    const ByteView body = in.subspan(kRectHeader);
    const bool empty = rect.width == 0 || rect.height == 0;

    switch (enc) {
        case encoding::last_rect:
            rects_left_ = 0;
            in_update_ = false;
            ++updates_read_;
            return Step{std::nullopt, kRectHeader, 0, std::nullopt};
        case encoding::desktop_size: {
            if (!desktop_size_allowed(rect.width, rect.height))
                return fail(too_large(rect.width, rect.height));
            width_ = rect.width;
            height_ = rect.height;
            screens_.clear();
            rect_done();
            return Step{DesktopSize{width_, height_, {}}, kRectHeader, 0, std::nullopt};
        }
        case encoding::extended_desktop_size: {
            ByteReader b(body);
            std::uint8_t count = 0;
            if (!b.u8(count) || !b.skip(3)) return Step{std::nullopt, 0, kRectHeader + 4, std::nullopt};
            if (count > kMaxScreens) return fail(std::string(kTextServerMessage));
            const std::size_t total = kRectHeader + 4 + std::size_t{count} * 16;
            if (in.size() < total) return Step{std::nullopt, 0, total, std::nullopt};
            std::vector<Screen> screens(count);
            for (Screen& s : screens) {
                b.u32(s.id);
                b.u16(s.x);
                b.u16(s.y);
                b.u16(s.width);
                b.u16(s.height);
                b.u32(s.flags);
            }
            rect_done();
            Step step;
            step.consumed = total;
            const std::uint16_t reason = rect.x;
            const std::uint16_t status = rect.y;
            if (reason == kReasonThisClient) step.resize_status = status;
            if (reason == kReasonThisClient && status != 0) return step;  // refused: nothing changed
            if (!desktop_size_allowed(rect.width, rect.height))
                return fail(too_large(rect.width, rect.height));
            width_ = rect.width;
            height_ = rect.height;
            screens_ = screens;
            step.event = DesktopSize{width_, height_, std::move(screens)};
            return step;
        }
        case encoding::cursor: {
            CursorShape shape;
            const DecodeStep s = decode_cursor(rect, body, shape);
            if (s.kind == DecodeStep::Kind::failed) return fail(s.error);
            if (s.kind == DecodeStep::Kind::need_more)
                return Step{std::nullopt, 0, kRectHeader + s.need, std::nullopt};
            rect_done();
            return Step{std::move(shape), kRectHeader + s.consumed, 0, std::nullopt};
        }
        default:
            break;
    }

    if (enc != encoding::raw && enc != encoding::copy_rect && enc != encoding::tight &&
        enc != encoding::zrle && enc != encoding::trle)
        return fail(std::string(kTextServerMessage));
    // Every pixel rectangle lies inside the desktop before anything is read or allocated for it.
    if (std::uint32_t{rect.x} + rect.width > width_ || std::uint32_t{rect.y} + rect.height > height_)
        return fail(std::string(kTextImageData));

    switch (enc) {
        case encoding::raw: {  // taken row by row from the next step on
            if (empty) {
                rect_done();
                return Step{std::nullopt, kRectHeader, 0, std::nullopt};
            }
            raw_active_ = true;
            raw_rect_ = rect;
            raw_rows_done_ = 0;
            return Step{std::nullopt, kRectHeader, 0, std::nullopt};
        }
        case encoding::copy_rect: {
            ByteReader b(body);
            CopyRect copy{rect.x, rect.y, rect.width, rect.height, 0, 0};
            if (!b.u16(copy.src_x) || !b.u16(copy.src_y))
                return Step{std::nullopt, 0, kRectHeader + 4, std::nullopt};
            if (std::uint32_t{copy.src_x} + rect.width > width_ ||
                std::uint32_t{copy.src_y} + rect.height > height_)
                return fail(std::string(kTextImageData));
            rect_done();
            Step step;
            step.consumed = kRectHeader + 4;
            if (!empty) step.event = copy;
            return step;
        }
        case encoding::tight: {
            // With a sink the decoded pixels' memory is kept for the next rectangle.
            TightOutput fresh;
            TightOutput& out = sink_ ? tight_out_ : fresh;
            out.jpeg = false;
            out.fill = false;
            const DecodeStep s = decode_tight(rect, body, tight_, out);
            if (s.kind == DecodeStep::Kind::failed) return fail(s.error);
            if (s.kind == DecodeStep::Kind::need_more)
                return Step{std::nullopt, 0, kRectHeader + s.need, std::nullopt};
            Step step;
            step.consumed = kRectHeader + s.consumed;
            if (out.fill && !empty) {  // its bands from the next step on
                fill_active_ = true;
                fill_rect_ = rect;
                fill_colour_ = out.colour;
                fill_rows_done_ = 0;
                return step;
            }
            rect_done();
            if (empty) return step;
            if (out.jpeg)
                step.event = JpegRect{rect.x, rect.y, rect.width, rect.height, std::move(out.bytes)};
            else
                step = band(std::move(step), rect.x, rect.y, rect.width, rect.height, out.bytes, &out.bytes);
            return step;
        }
        case encoding::zrle:  // taken as its data arrives, from the next step on
            zrle_active_ = true;
            zrle_rect_ = rect;
            zrle_.start(rect);
            return Step{std::nullopt, kRectHeader, 0, std::nullopt};
        default: {  // TRLE: taken tile by tile from the next step on
            if (empty) {
                rect_done();
                return Step{std::nullopt, kRectHeader, 0, std::nullopt};
            }
            trle_active_ = true;
            trle_rect_ = rect;
            trle_.start(rect);
            return Step{std::nullopt, kRectHeader, 0, std::nullopt};
        }
    }
}

}  // namespace quorv::vnc::rfb
