#include "stream/pump.hpp"

#include <limits>
#include <string>
#include <string_view>

#include "runtime/deadline.hpp"

namespace quorv::stream {

boost::asio::awaitable<PumpOutcome> pump_output(Source& source, OutputStream& output, ChunkDecoder& decoder,
                                                PumpHooks hooks) {
    PumpOutcome outcome;
    FlowWindow& window = output.window();
    // A source that cannot tell whether it has output is never gathered: the page is never that
    // far behind.
    const std::size_t gather_from =
        source.tells_readable() ? kGatherFromBytes : std::numeric_limits<std::size_t>::max();
    // The copy goes with the event, so that the session log and the scrollback keep the pieces the
    // page gets.
    Gathering gathered(window, gather_from, [&output, &hooks](std::string_view text) {
        if (hooks.tap) hooks.tap(text);
        return output.emit(text);
    });
    const auto emit_failed = [&outcome](const Status& sent) {
        outcome = PumpOutcome{PumpEnd::EmitFailed, sent.message()};
    };
    for (;;) {
        if (gathered.due() || (!gathered.empty() && window.held())) {
            if (auto sent = gathered.flush(); !sent) {
                emit_failed(sent);
                break;
            }
        }
        // Held: the source is not read, so the producer is held by its own buffer.
        co_await window.wait_open();
        if (window.closed()) {
            outcome.end = PumpEnd::Closed;
            break;
        }
        if (!gathered.empty() && !source.readable_now()) {
            // Both waits take nothing, so neither loses output to the other.
            auto woken = co_await runtime::first_of(source.readable(), window.wait_changed(gathered.seen()));
            if (woken.index() == 1) continue;  // the page acknowledged: what is gathered goes first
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
        if (auto sent = gathered.add(text); !sent) {
            emit_failed(sent);
            break;
        }
    }
    // Best effort: the stream is ending either way.
    (void)gathered.flush();
    for (std::size_t lane = 0; lane < decoder.lanes(); ++lane) (void)output.emit(decoder.finish(lane));
    co_return outcome;
}

}  // namespace quorv::stream
