#include "stream/pump.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>
#include <string>
#include <string_view>

#include "runtime/deadline.hpp"
#include "runtime/use_tuple.hpp"

namespace quorv::stream {

std::size_t gather_from(const Source& source, const PumpOptions& options) {
    if (options.gather_from) return *options.gather_from;
    // A source that cannot tell whether it has output is never gathered: the page is never that
    // far behind.
    return source.tells_readable() ? kGatherFromBytes : std::numeric_limits<std::size_t>::max();
}

boost::asio::awaitable<PumpOutcome> pump_output(Source& source, OutputPath& path, ChunkDecoder& decoder,
                                                PumpHooks hooks, PumpOptions options) {
    PumpOutcome outcome;
    OutputStream& output = path.output();
    FlowWindow& window = output.window();
    Gathering& gathered = path.gathering();
    const auto emit_failed = [&outcome](const Status& sent) {
        outcome = PumpOutcome{PumpEnd::EmitFailed, sent.message()};
    };
    boost::asio::steady_timer hold(co_await boost::asio::this_coro::executor);
    int reads = 0;
    for (;;) {
        if (options.reads_per_turn > 0 && ++reads >= options.reads_per_turn) {
            // A flood whose reads never wait would keep the executor's other work (the session's
            // input, its timers) waiting.
            reads = 0;
            co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
        }
        if (!gathered.empty() && (gathered.due() || window.held())) {
            // Due, it first takes the output that is already there, up to kDueBytes (the gathering's
            // limit and the window's room still bound it); with nothing there it waits for more
            // until kDueHold after its first piece. Only a source that tells whether it has
            // output is gathered at all.
            bool flush = window.held() || gathered.size() >= kDueBytes;
            if (!flush && !source.readable_now()) {
                flush = std::chrono::steady_clock::now() >= gathered.since() + kDueHold;
                if (!flush) {
                    hold.expires_at(gathered.since() + kDueHold);
                    reads = 0;
                    auto woken =
                        co_await runtime::first_of(source.readable(), hold.async_wait(runtime::kUseTuple));
                    flush = woken.index() == 1;
                }
            }
            if (flush) {
                if (auto sent = gathered.flush(); !sent) {
                    emit_failed(sent);
                    break;
                }
            }
        }
        // Held: the source is not read, so the producer is held by its own buffer.
        co_await window.wait_open();
        if (window.closed()) {
            outcome.end = PumpEnd::Closed;
            break;
        }
        if (!gathered.empty() && !gathered.due() && !source.readable_now()) {
            // Both waits take nothing, so neither loses output to the other.
            reads = 0;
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
        if (hooks.activity != nullptr &&
            (!options.active_lane || (chunk.lane == *options.active_lane && !chunk.bytes.empty())))
            hooks.activity->touch();
        if (chunk.bytes.empty()) continue;
        std::string text = decoder.decode(chunk.bytes, chunk.lane);
        if (options.filter) text = options.filter(chunk.lane, std::move(text));
        if (text.empty()) continue;
        if (auto sent = path.add(text); !sent) {
            emit_failed(sent);
            break;
        }
    }
    // Best effort: the stream is ending either way.
    (void)gathered.flush();
    if (options.at_end) options.at_end();
    path.release();
    for (std::size_t lane = 0; lane < decoder.lanes(); ++lane) {
        std::string rest = decoder.finish(lane);
        if (rest.empty()) continue;
        if (options.remainder_tap) options.remainder_tap(rest);
        (void)path.announce(rest);
    }
    co_return outcome;
}

}  // namespace quorv::stream
