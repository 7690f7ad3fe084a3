#include "stream/pump.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/deadline.hpp"

namespace quorv::stream {

namespace {

// The output read while the viewing page is behind, on its way out as one event.
class Gathered {
  public:
    Gathered(OutputStream& output, bool may_gather, const std::function<void(std::string_view)>& tap)
        : output_(output), may_gather_(may_gather), tap_(tap) {}

    bool empty() const { return text_.empty(); }
    // The window's change count when the first gathered piece came.
    std::uint64_t seen() const { return seen_; }
    // Due once the window changed since the first gathered piece.
    bool due() const { return !text_.empty() && output_.window().changes() != seen_; }

    // Emits `text` at once, or gathers it while the page is behind.
    Status add(std::string_view text) {
        FlowWindow& window = output_.window();
        if (text_.size() + text.size() > kGatherLimitBytes) {
            if (auto sent = flush(); !sent) return sent;
        }
        if (text_.empty()) {
            if (!may_gather_ || text.size() >= kGatherLimitBytes || !window.behind(kGatherFromBytes))
                return emit(text);
            seen_ = window.changes();
            text_.reserve(kGatherLimitBytes);
        }
        text_.append(text);
        // Never more than the window would take: it holds as it would have without gathering.
        if (text_.size() >= window.room()) return flush();
        return ok_status();
    }

    Status flush() {
        if (text_.empty()) return ok_status();
        auto sent = emit(text_);
        text_.clear();
        return sent;
    }

  private:
    // The copy goes with the event, so that the session log and the scrollback keep the pieces
    // the page gets.
    Status emit(std::string_view text) {
        if (tap_) tap_(text);
        return output_.emit(text);
    }

    OutputStream& output_;
    const bool may_gather_;
    const std::function<void(std::string_view)>& tap_;
    std::string text_;
    std::uint64_t seen_ = 0;
};

}  // namespace

boost::asio::awaitable<PumpOutcome> pump_output(Source& source, OutputStream& output, ChunkDecoder& decoder,
                                                PumpHooks hooks) {
    PumpOutcome outcome;
    FlowWindow& window = output.window();
    Gathered gathered(output, source.tells_readable(), hooks.tap);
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
