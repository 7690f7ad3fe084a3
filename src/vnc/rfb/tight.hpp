// Tight rectangles: fill, JPEG, and the basic compression with its copy, palette and gradient
// filters over four zlib streams.
#pragma once

#include "vnc/rfb/decode_step.hpp"
#include "vnc/rfb/wire.hpp"
#include "vnc/rfb/zstream.hpp"

#include <array>

namespace quorv::vnc::rfb {

struct TightStreams {
    std::array<ZStream, 4> streams;
    Bytes inflated;  // the last compressed rectangle's data, its memory kept for the next
};

// What a Tight rectangle decodes to: pixels (red, green, blue, padding), one colour, or JPEG data
// to decode.
struct TightOutput {
    bool jpeg = false;
    // One colour for the whole rectangle (red, green, blue): no pixels are made for it here.
    bool fill = false;
    std::array<std::uint8_t, 3> colour{};
    Bytes bytes;
    // The pixels are left as three bytes each in TightStreams::inflated, `bytes` untouched (asked
    // for with `rgb_rows`; only rectangles without a palette or gradient filter).
    bool rgb = false;
};

// Decodes one Tight rectangle whose data starts at `in[0]`. The whole rectangle is in `in` before
// any zlib stream is touched, so a need_more step (consumed 0) can be repeated with more bytes. The
// rectangle must lie inside the desktop (the caller checks). With `rgb_rows` the pixels of a
// rectangle without a filter stay three bytes each (TightOutput::rgb).
DecodeStep decode_tight(const RectArea& rect, ByteView in, TightStreams& streams, TightOutput& out,
                        bool rgb_rows = false);

}  // namespace quorv::vnc::rfb
