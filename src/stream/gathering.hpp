// Output gathered while the viewing page is behind, on its way out as one event: the rule of the
// SSH shell loop and of the stream pump.
//
// A piece that comes while the page has at least `from_bytes` of the stream's output it has not
// acknowledged is gathered rather than emitted: the page would not show it any sooner, and each
// event costs a hand-off to the page's connection, a turn of the page and an acknowledgement back.
// What is gathered goes out in order, as one event, once the window changed since its first piece
// (due(): the page's acknowledgement, a new viewer, a withdrawn emit, the window closing), when the
// next piece would take it past kGatherLimitBytes, when it fills what the window still takes (the
// window holds as it would have without gathering), and whenever its owner flushes it (before
// anything else it emits, so nothing is reordered). A page with less than `from_bytes` to write,
// and output nobody watches, get each piece at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "stream/flow_window.hpp"

namespace quorv::stream {

// The most output gathered into one event.
inline constexpr std::size_t kGatherLimitBytes = 64u * 1024u;
// What is due but smaller than this takes the output that is already there, and waits for more up
// to kDueHold after its first piece (see pump_output): under a flood each acknowledgement would
// otherwise send what came since the last one, a few kilobytes, each event a hand-off to the page's
// connection and an acknowledgement back.
inline constexpr std::size_t kDueBytes = 32u * 1024u;
inline constexpr std::chrono::microseconds kDueHold{1000};

class Gathering {
  public:
    // Sends one event.
    using Emit = std::function<Status(std::string_view text)>;

    // `window` must outlive this.
    Gathering(FlowWindow& window, std::size_t from_bytes, Emit emit);

    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    // When the first gathered piece came.
    std::chrono::steady_clock::time_point since() const { return since_; }
    // The window's change count when the first gathered piece came (for FlowWindow::wait_changed).
    std::uint64_t seen() const { return seen_; }
    // What is gathered is due: the window changed since its first piece.
    bool due() const;

    // Emits `text` at once, or gathers it; the emit's failure when one failed.
    Status add(std::string_view text);
    // Emits what is gathered, if anything.
    Status flush();

  private:
    FlowWindow& window_;
    const std::size_t from_bytes_;
    Emit emit_;
    std::string text_;
    std::uint64_t seen_ = 0;
    std::chrono::steady_clock::time_point since_{};
};

}  // namespace quorv::stream
