// Tight rectangles: decoded at once, except a fill, which is handed on in bands of one colour.
#include "vnc/rfb/parser.hpp"

#include "vnc/rfb/errors.hpp"

#include <algorithm>
#include <new>

namespace quorv::vnc::rfb {

ServerMessageParser::Step ServerMessageParser::tight_rect(const RectArea& rect, ByteView body) {
    const bool empty = rect.width == 0 || rect.height == 0;
    // With a sink the decoded pixels' memory is kept for the next rectangle.
    TightOutput fresh;
    TightOutput& out = sink_ ? tight_out_ : fresh;
    out.jpeg = false;
    out.fill = false;
    out.rgb = false;
    // With a sink, rows of three-byte pixels go to it as the server sent them.
    const DecodeStep s = decode_tight(rect, body, tight_, out, static_cast<bool>(sink_));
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
    else if (out.rgb)
        step = band(std::move(step), rect.x, rect.y, rect.width, rect.height,
                    ByteView(tight_.inflated).first(std::size_t{rect.width} * rect.height * 3), nullptr,
                    RowPixels::rgb);
    else
        step = band(std::move(step), rect.x, rect.y, rect.width, rect.height, out.bytes, &out.bytes);
    return step;
}

ServerMessageParser::Step ServerMessageParser::fill_rows() {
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
    Step step = band(Step{}, fill_rect_.x, top, fill_rect_.width, static_cast<std::uint16_t>(rows), pixels,
                     sink_ ? nullptr : &fresh);
    fill_rows_done_ = static_cast<std::uint16_t>(fill_rows_done_ + rows);
    if (fill_rows_done_ == fill_rect_.height) {
        fill_active_ = false;
        rect_done();
    }
    return step;
}

}  // namespace quorv::vnc::rfb
