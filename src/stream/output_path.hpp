// The way a stream's output goes to the page: held behind a gate until the page is ready (when
// the stream has one), then gathered while the page is behind (stream/gathering.hpp). What the
// source reads and what the stream's owner shows itself go the same way, so their order is kept.
//
// A gate holds every piece until release() or until `hold_limit` bytes are held; the pieces then
// go out one event each, in order. Announced text goes out at once after what is gathered, past
// the gate (a session's own notices). Used on the stream's strand only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "stream/gathering.hpp"
#include "stream/output.hpp"

namespace quorv::stream {

class OutputPath {
  public:
    // `output` must outlive this. `hold_limit` 0: no gate. `tap` (may be empty) gets a copy of
    // every gathered event's text as it is emitted.
    OutputPath(OutputStream& output, std::size_t gather_from, std::size_t hold_limit,
               std::function<void(std::string_view)> tap);

    // Holds `text` behind the gate, or gathers it (or emits it at once).
    Status add(std::string_view text);
    // Emits `text` after what is gathered, past the gate.
    Status announce(std::string_view text);
    // The gate still holds.
    bool gated() const { return gated_; }
    // Opens the gate: what it held goes out, one event per piece. Does nothing once open.
    void release();

    Gathering& gathering() { return gathered_; }
    OutputStream& output() { return output_; }

  private:
    OutputStream& output_;
    Gathering gathered_;
    const std::size_t hold_limit_;
    bool gated_;
    std::vector<std::string> held_;
    std::size_t held_bytes_ = 0;
};

}  // namespace quorv::stream
