// libFuzzer target: Tight rectangles (fill, JPEG, basic compression with its filters and zlib
// streams), decoded twice in a row so the streams carry state from one rectangle to the next; the
// first rectangle's pixels stay three bytes each where the decoder may leave them so.
#include "rfb_fuzz_input.hpp"
#include "vnc/rfb/tight.hpp"

using namespace quorv::vnc::rfb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzzing::split_input(data, size, 300);
    TightStreams streams;
    ByteView rest = in.data;
    for (int i = 0; i < 2 && !rest.empty(); ++i) {
        TightOutput out;
        const DecodeStep step = decode_tight(in.rect, rest, streams, out, i == 0);
        if (step.kind != DecodeStep::Kind::done) break;
        const std::size_t pixels = std::size_t{in.rect.width} * in.rect.height;
        if (out.rgb ? streams.inflated.size() != pixels * 3
                    : !out.jpeg && !out.fill && out.bytes.size() != pixels * 4)
            __builtin_trap();
        rest = rest.subspan(step.consumed);
    }
    return 0;
}
