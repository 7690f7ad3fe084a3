// libFuzzer target: the whole server-to-client stream after the handshake (updates with every
// encoding, clipboard, bell, colour maps), delivered in pieces of the size the fifth byte gives; when
// that byte is odd, the pixel rows go to a row sink that checks each band.
#include "rfb_fuzz_input.hpp"
#include "vnc/rfb/parser.hpp"

#include <variant>

using namespace quorv::vnc::rfb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzzing::split_input(data, size, 256);
    if (in.data.empty()) return 0;
    const std::size_t piece = 1 + in.data[0] % 200;
    const ByteView stream = in.data.subspan(1);
    ServerMessageParser parser(in.rect.width, in.rect.height);
    if (in.data[0] & 1U)
        parser.set_row_sink([&parser](std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
                                      ByteView rows, RowPixels pixels) {
            if (std::uint32_t{x} + w > parser.width() || std::uint32_t{y} + h > parser.height() ||
                rows.size() < std::size_t{w} * h * static_cast<std::size_t>(pixels))
                __builtin_trap();
        });
    std::size_t begin = 0;
    std::size_t shown = std::min(piece, stream.size());
    for (int guard = 0; guard < 1'000'000; ++guard) {
        const auto step = parser.step(stream.subspan(begin, shown - begin));
        begin += step.consumed;
        if (begin > shown) __builtin_trap();
        if (step.event) {
            if (std::holds_alternative<ErrorEvent>(*step.event)) break;
            if (const auto* raw = std::get_if<RawRect>(&*step.event)) {
                if (std::uint32_t{raw->x} + raw->width > parser.width() ||
                    std::uint32_t{raw->y} + raw->height > parser.height() ||
                    raw->pixels.size() != std::size_t{raw->width} * raw->height * 4)
                    __builtin_trap();
            }
            continue;
        }
        if (step.need <= shown - begin) {
            if (step.consumed == 0) __builtin_trap();  // neither progress nor a wish for more
            continue;
        }
        if (shown == stream.size()) break;
        shown = std::min(stream.size(), shown + piece);
    }
    return 0;
}
