// libFuzzer target: cursor shapes (pixels and the bit mask).
#include "rfb_fuzz_input.hpp"
#include "vnc/rfb/cursor.hpp"

using namespace quorv::vnc::rfb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzzing::split_input(data, size, 2000);  // above the cursor cap too
    CursorShape shape;
    const DecodeStep step = decode_cursor(in.rect, in.data, shape);
    if (step.kind == DecodeStep::Kind::done &&
        shape.pixels.size() != std::size_t{shape.width} * shape.height * 4)
        __builtin_trap();
    return 0;
}
