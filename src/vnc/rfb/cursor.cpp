#include "vnc/rfb/cursor.hpp"

#include <fmt/format.h>

#include "vnc/rfb/errors.hpp"
#include "vnc/rfb/limits.hpp"

namespace quorv::vnc::rfb {

DecodeStep decode_cursor(const RectArea& header, ByteView in, CursorShape& out) {
    const std::size_t w = header.width;
    const std::size_t h = header.height;
    if (w > kMaxCursorSide || h > kMaxCursorSide)
        return DecodeStep::fail(
            fmt::format("{}a cursor of {}x{} pixels is too large", kTextWithMessage, w, h));
    const std::size_t pixel_bytes = w * h * 4;
    const std::size_t mask_row = (w + 7) / 8;
    const std::size_t total = pixel_bytes + mask_row * h;
    if (in.size() < total) return DecodeStep::more(0, total);
    out.hotspot_x = header.x;
    out.hotspot_y = header.y;
    out.width = header.width;
    out.height = header.height;
    out.pixels.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(pixel_bytes));
    const std::uint8_t* mask = in.data() + pixel_bytes;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            out.pixels[(y * w + x) * 4 + 3] = (mask[y * mask_row + x / 8] >> (7 - x % 8)) & 1U ? 255 : 0;
    return DecodeStep::finished(total);
}

}  // namespace quorv::vnc::rfb
