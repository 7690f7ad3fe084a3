/*
 * Decides for each piece whether it goes out at once or joins the gathered text, and keeps their
 * order by flushing before a piece that would not fit.
 */
#include "stream/gathering.hpp"

#include <utility>

namespace quorv::stream {

Gathering::Gathering(FlowWindow& window, std::size_t from_bytes, Emit emit)
    : window_(window), from_bytes_(from_bytes), emit_(std::move(emit)) {}

bool Gathering::due() const {
    return !text_.empty() && window_.changes() != seen_;
}

Status Gathering::add(std::string_view text) {
    if (text_.size() + text.size() > kGatherLimitBytes) {
        if (auto sent = flush(); !sent) return sent;
    }
    if (text_.empty()) {
        if (text.size() >= kGatherLimitBytes || !window_.behind(from_bytes_)) return emit_(text);
        seen_ = window_.changes();
        since_ = std::chrono::steady_clock::now();
        text_.reserve(kGatherLimitBytes);
    }
    text_.append(text);
    // With 500 KiB outstanding of a 512 KiB limit, 12 KiB gathered goes out now, and that event
    // fills the window.
    if (text_.size() >= window_.room()) return flush();
    return ok_status();
}

Status Gathering::flush() {
    if (text_.empty()) return ok_status();
    // The text is dropped even when the emit fails, so a later flush does not repeat it.
    auto sent = emit_(text_);
    text_.clear();
    return sent;
}

}  // namespace quorv::stream
