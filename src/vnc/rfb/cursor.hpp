// The Cursor pseudo-encoding: width × height pixels, then a bit mask with rows padded to a byte.
#pragma once

#include "vnc/rfb/decode_step.hpp"
#include "vnc/rfb/events.hpp"
#include "vnc/rfb/wire.hpp"

namespace quorv::vnc::rfb {

// Decodes the shape whose data starts at `in[0]`: hotspot (x, y) and size (width, height) from the
// rectangle header. Sizes above the cursor cap fail.
DecodeStep decode_cursor(const RectArea& header, ByteView in, CursorShape& out);

}  // namespace quorv::vnc::rfb
