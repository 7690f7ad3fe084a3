// libFuzzer target: ZRLE rectangles (length, zlib data, 64 × 64 tiles of every kind).
#include "rfb_fuzz_input.hpp"
#include "vnc/rfb/zrle.hpp"

using namespace quorv::vnc::rfb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzzing::split_input(data, size, 300);
    ZStream stream;
    ByteView rest = in.data;
    for (int i = 0; i < 2 && !rest.empty(); ++i) {
        Bytes pixels;
        const DecodeStep step = decode_zrle(in.rect, rest, stream, pixels);
        if (step.kind != DecodeStep::Kind::done) break;
        if (pixels.size() != std::size_t{in.rect.width} * in.rect.height * 4) __builtin_trap();
        rest = rest.subspan(step.consumed);
    }
    return 0;
}
