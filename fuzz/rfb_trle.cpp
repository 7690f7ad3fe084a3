// libFuzzer target: TRLE rectangles (16 × 16 tiles with palette reuse), fed whole and then in pieces
// of the size the input's fifth byte gives, a row of tiles at a time; both ways must agree.
#include "rfb_fuzz_input.hpp"
#include "vnc/rfb/zrle.hpp"

using namespace quorv::vnc::rfb;

namespace {
// Feeds `data` in pieces of `piece` bytes as a connection would deliver them.
DecodeStep feed_in_pieces(TrleDecoder& decoder, ByteView data, std::size_t piece, Bytes& pixels) {
    std::size_t begin = 0;
    std::size_t shown = std::min(piece, data.size());
    for (;;) {
        const DecodeStep step = decoder.feed(data.subspan(begin, shown - begin));
        if (step.kind == DecodeStep::Kind::failed) return step;
        begin += step.consumed;
        if (step.kind == DecodeStep::Kind::done) {
            // A row of tiles is whole; the rectangle is done after its last.
            const Bytes band = decoder.take_band();
            pixels.insert(pixels.end(), band.begin(), band.end());
            if (decoder.finished()) return DecodeStep::finished(begin);
            continue;
        }
        if (shown == data.size()) return step;
        shown = std::min(data.size(), shown + piece);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzzing::split_input(data, size, 200);
    if (in.data.empty()) return 0;
    const std::size_t piece = 1 + in.data[0] % 64;
    const ByteView body = in.data.subspan(1);
    TrleDecoder whole;
    whole.start(in.rect);
    Bytes a;
    const DecodeStep s1 = feed_in_pieces(whole, body, body.size() + 1, a);
    TrleDecoder pieces;
    pieces.start(in.rect);
    Bytes b;
    const DecodeStep s2 = feed_in_pieces(pieces, body, piece, b);
    if (s1.kind != s2.kind) __builtin_trap();
    if (s1.kind == DecodeStep::Kind::done && (s1.consumed != s2.consumed || a != b)) __builtin_trap();
    return 0;
}
