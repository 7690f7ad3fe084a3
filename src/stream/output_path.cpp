/*
 * Routes text through an optional gate into the gathering, whose emit callback feeds the output
 * stream. The gate opens once and does not close again.
 */
#include "stream/output_path.hpp"

#include <utility>

namespace quorv::stream {

OutputPath::OutputPath(OutputStream& output, std::size_t gather_from, std::size_t hold_limit,
                       std::function<void(std::string_view)> tap)
    : output_(output),
      gathered_(output.window(), gather_from,
                [&output, tap = std::move(tap)](std::string_view text) {
                    // The tap runs before the emit, so it also gets text whose emit then fails.
                    if (tap) tap(text);
                    return output.emit(text);
                }),
      hold_limit_(hold_limit),
      gated_(hold_limit != 0) {}

Status OutputPath::add(std::string_view text) {
    if (!gated_) return gathered_.add(text);
    held_bytes_ += text.size();
    held_.emplace_back(text);
    // The piece that reaches the limit is released too: with a limit of 100, pieces of 60 and 50
    // both go out on the second add().
    if (held_bytes_ >= hold_limit_) release();
    return ok_status();
}

Status OutputPath::announce(std::string_view text) {
    // A failed flush ends the call here, and `text` is not emitted.
    if (!gathered_.flush()) return make_error("The gathered output could not be emitted.");
    return output_.emit(text);
}

void OutputPath::release() {
    if (!gated_) return;
    gated_ = false;
    // Best effort, as the pieces were taken: a failed emit shows in the stream's next one.
    for (const auto& text : held_) (void)announce(text);
    held_.clear();
    held_bytes_ = 0;
}

}  // namespace quorv::stream
