/*
 * Sends each non-empty text as one event and keeps the flow window's count in step with what the
 * sink accepted.
 */
#include "stream/output.hpp"

#include <utility>

namespace quorv::stream {

OutputStream::OutputStream(std::string event, OutputSink sink, std::shared_ptr<FlowWindow> window)
    : event_(std::move(event)), sink_(std::move(sink)), window_(std::move(window)) {
    // window_ is therefore not null, which emit() and window() rely on.
    if (!window_) window_ = std::make_shared<FlowWindow>(FlowOptions{.mode = FlowMode::Unbounded});
}

Status OutputStream::emit(std::string_view text) {
    if (text.empty()) return ok_status();
    // Counted first: the page may acknowledge the event before the sink returns.
    const Counted counted = window_->emitted(text.size());
    Status sent =
        sink_ ? sink_(event_, text) : Status(make_error("No page receives the output of " + event_ + "."));
    // Bytes that did not go out would get no acknowledgement and could keep the stream held.
    if (!sent) window_->withdraw(counted);
    return sent;
}

}  // namespace quorv::stream
