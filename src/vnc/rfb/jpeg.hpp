// JPEG rectangles: the header is read first, and an image whose size differs from its rectangle is
// refused without being decoded.
#pragma once

#include "core/result.hpp"
#include "vnc/rfb/wire.hpp"

#include <cstdint>

namespace quorv::vnc::rfb {

// Pixels red, green, blue, 255 for a width × height rectangle. Failures: "no dimensions" (no
// readable header), decoded width + "x" + decoded height + " image for a " + width + "x" + height +
// " rectangle", or the decoder's own text.
Result<Bytes> decode_jpeg_rect(std::uint16_t width, std::uint16_t height, ByteView jpeg);

}  // namespace quorv::vnc::rfb
