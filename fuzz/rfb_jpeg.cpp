// libFuzzer target: JPEG rectangles, whose header is read before anything is decoded.
#include "rfb_fuzz_input.hpp"
#include "vnc/rfb/jpeg.hpp"

using namespace quorv::vnc::rfb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzzing::split_input(data, size, 512);
    const auto pixels = decode_jpeg_rect(in.rect.width, in.rect.height, in.data);
    if (pixels.ok() && pixels->size() != std::size_t{in.rect.width} * in.rect.height * 4) __builtin_trap();
    return 0;
}
