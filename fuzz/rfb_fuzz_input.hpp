// Shared by the RFB fuzz targets: a rectangle size from the input's first bytes (kept small so each
// run stays quick) and the rest as the data.
#pragma once

#include "vnc/rfb/decode_step.hpp"
#include "vnc/rfb/wire.hpp"

#include <cstddef>
#include <cstdint>

namespace quorv::vnc::rfb::fuzzing {

struct FuzzRect {
    RectArea rect;
    ByteView data;
};

inline FuzzRect split_input(const std::uint8_t* data, std::size_t size, std::uint16_t max_side) {
    FuzzRect out;
    if (size < 4) return out;
    out.rect.width = static_cast<std::uint16_t>(((data[0] << 8) | data[1]) % (max_side + 1));
    out.rect.height = static_cast<std::uint16_t>(((data[2] << 8) | data[3]) % (max_side + 1));
    out.data = ByteView(data + 4, size - 4);
    return out;
}

}  // namespace quorv::vnc::rfb::fuzzing
