// ZRLE and TRLE rectangles: taken as their data arrives, handed on a band of rows at a time.
#include "vnc/rfb/parser.hpp"

#include "vnc/rfb/errors.hpp"

namespace quorv::vnc::rfb {

// Unlike start_trle, this has no shortcut for an empty rectangle: ZRLE data begins with a length
// even then, and the decoder has to read past it.
ServerMessageParser::Step ServerMessageParser::start_zrle(const RectArea& rect) {
    zrle_active_ = true;
    zrle_rect_ = rect;
    zrle_.start(rect);
    return Step{std::nullopt, kRectHeader, 0, std::nullopt};
}

ServerMessageParser::Step ServerMessageParser::zrle_rows(ByteView in) {
    // The stream belongs to the parser, not to the rectangle, because ZRLE continues one zlib
    // stream across the rectangles of a connection; resetting it between them would break the
    // decoding.
    const DecodeStep s = zrle_.feed(in, zrle_stream_);
    if (s.kind == DecodeStep::Kind::failed) return fail(s.error);
    // The decoder may use up part of the input and still need more, so its consumed count is
    // passed on, and `need` applies to what follows those bytes.
    if (s.kind == DecodeStep::Kind::need_more) return Step{std::nullopt, s.consumed, s.need, std::nullopt};
    Step step;
    step.consumed = s.consumed;
    // A step can succeed without a band; it then reports just the bytes consumed.
    if (zrle_.has_band()) {
        const std::uint16_t y = zrle_.band_y(), h = zrle_.band_height();
        if (sink_) {
            step = band(std::move(step), zrle_rect_.x, y, zrle_rect_.width, h, zrle_.lend_band());
        } else {
            // An event must own its rows, so the buffer is taken out of the decoder; a sink needs
            // them only during the call and is lent them.
            Bytes rows = zrle_.take_band();
            step = band(std::move(step), zrle_rect_.x, y, zrle_rect_.width, h, rows, &rows);
        }
    }
    // Asked apart from has_band, so the rectangle also closes on a step that brought no rows.
    if (zrle_.finished()) {
        zrle_active_ = false;
        rect_done();
    }
    return step;
}

ServerMessageParser::Step ServerMessageParser::start_trle(const RectArea& rect) {
    // Taken tile by tile from the next step on.
    if (rect.width == 0 || rect.height == 0) {
        // An empty rectangle has no tiles and so no data; it ends with its header.
        rect_done();
        return Step{std::nullopt, kRectHeader, 0, std::nullopt};
    }
    trle_active_ = true;
    trle_rect_ = rect;
    trle_.start(rect);
    return Step{std::nullopt, kRectHeader, 0, std::nullopt};
}

ServerMessageParser::Step ServerMessageParser::trle_rows(ByteView in) {
    const DecodeStep s = trle_.feed(in);
    if (s.kind == DecodeStep::Kind::failed) return fail(s.error);
    if (s.kind == DecodeStep::Kind::need_more) return Step{std::nullopt, s.consumed, s.need, std::nullopt};
    // A row of tiles is whole: it goes on at once.
    Step step;
    // There is no has_band test as in zrle_rows: a feed that neither failed nor needs more is
    // taken to have a band ready.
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

}  // namespace quorv::vnc::rfb
