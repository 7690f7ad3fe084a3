#include "stream/pump.hpp"

#include <utility>

namespace quorv::stream {

boost::asio::awaitable<PumpOutcome> pump_output(Source& source, OutputStream& output, ChunkDecoder& decoder,
                                                PumpHooks hooks) {
    PumpOutcome outcome;
    FlowWindow& window = output.window();
    for (;;) {
        // Held: the source is not read, so the producer is held by its own buffer.
        co_await window.wait_open();
        if (window.closed()) {
            outcome.end = PumpEnd::Closed;
            break;
        }
        auto read = co_await source.read();
        if (!read) {
            outcome = PumpOutcome{PumpEnd::ReadFailed, read.message()};
            break;
        }
        if (!read->has_value()) {
            outcome.end = PumpEnd::EndOfOutput;
            break;
        }
        Chunk& chunk = **read;
        if (hooks.activity != nullptr) hooks.activity->touch();
        std::string text = decoder.decode(chunk.bytes, chunk.lane);
        if (text.empty()) continue;
        if (hooks.tap) hooks.tap(text);
        if (auto sent = output.emit(text); !sent) {
            outcome = PumpOutcome{PumpEnd::EmitFailed, sent.message()};
            break;
        }
    }
    for (std::size_t lane = 0; lane < decoder.lanes(); ++lane) {
        // Best effort: the stream is ending either way.
        (void)output.emit(decoder.finish(lane));
    }
    co_return outcome;
}

}  // namespace quorv::stream
