// libFuzzer target: ZRLE rectangles (length, zlib data, 64 × 64 tiles of every kind), two in a row
// on one zlib stream, fed whole and then in pieces of the size the input's first byte gives; both
// ways must agree, and a finished rectangle has all of its rows (none when it is empty).
#include "rfb_fuzz_input.hpp"
#include "vnc/rfb/zrle.hpp"

using namespace quorv::vnc::rfb;

namespace {
struct Run {
    bool ok = false;
    std::size_t consumed = 0;
    Bytes pixels;
};

// Two rectangles fed `piece` bytes at a time as a connection would deliver them.
Run run(const RectArea& rect, ByteView data, std::size_t piece) {
    Run out;
    ZStream stream;
    std::size_t begin = 0;
    std::size_t shown = std::min(piece, data.size());
    for (int i = 0; i < 2; ++i) {
        ZrleDecoder decoder;
        decoder.start(rect);
        std::size_t rows = 0;
        for (;;) {
            const DecodeStep step = decoder.feed(data.subspan(begin, shown - begin), stream);
            if (step.kind == DecodeStep::Kind::failed) return out;
            begin += step.consumed;
            if (step.kind == DecodeStep::Kind::done) {
                if (decoder.has_band()) {
                    rows += decoder.band_height();
                    const Bytes band = decoder.take_band();
                    out.pixels.insert(out.pixels.end(), band.begin(), band.end());
                }
                if (decoder.finished()) break;
                continue;
            }
            if (shown == data.size()) return out;
            shown = std::min(data.size(), shown + piece);
        }
        if (rows != (rect.width == 0 ? 0U : std::size_t{rect.height}))
            __builtin_trap();  // an empty one has none
    }
    out.ok = true;
    out.consumed = begin;
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzzing::split_input(data, size, 300);
    if (in.data.empty()) return 0;
    const std::size_t piece = 1 + in.data[0] % 64;
    const ByteView body = in.data.subspan(1);
    const Run whole = run(in.rect, body, body.size() + 1);
    const Run pieces = run(in.rect, body, piece);
    if (whole.ok != pieces.ok) __builtin_trap();
    if (whole.ok && (whole.consumed != pieces.consumed || whole.pixels != pieces.pixels)) __builtin_trap();
    return 0;
}
