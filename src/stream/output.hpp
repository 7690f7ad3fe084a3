// The output side of one stream: every piece of terminal text becomes exactly one event (the
// pieces are never merged or split), counted in the stream's flow window before it goes out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "stream/flow_window.hpp"

namespace quorv::stream {

// Sends one event whose payload is `text` as a JSON string. The command layer binds it to the
// front-end emitter; the stream layer never sees the emitter itself.
using OutputSink = std::function<Status(std::string_view event, std::string_view text)>;

class OutputStream {
  public:
    OutputStream(std::string event, OutputSink sink, std::shared_ptr<FlowWindow> window);

    // The event name, such as "pty-data-<id>".
    const std::string& event() const { return event_; }
    FlowWindow& window() { return *window_; }
    const std::shared_ptr<FlowWindow>& shared_window() const { return window_; }

    // Emits `text` as one event; its UTF-8 length counts in the window while a page watches.
    // An empty text is not emitted. The sink's failure is returned (and nothing stays counted).
    Status emit(std::string_view text);

  private:
    std::string event_;
    OutputSink sink_;
    std::shared_ptr<FlowWindow> window_;
};

}  // namespace quorv::stream
