// The activity of a stream for inactivity limits (such as an SSH channel timeout). Output read
// and input typed count as activity; so does every moment the stream's window is held: a
// stream waiting for a slow page is busy, not idle, and its idle time starts again when the
// hold ends.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "runtime/clock.hpp"
#include "stream/flow_window.hpp"

namespace quorv::stream {

class Activity {
  public:
    // `window` may be null (a stream without flow control). The clock must outlive this.
    Activity(const runtime::Clock& clock, std::shared_ptr<const FlowWindow> window);

    // Something happened now.
    void touch();
    // How long nothing has happened: zero while the window is held.
    std::chrono::steady_clock::duration idle() const;

  private:
    const runtime::Clock& clock_;
    std::shared_ptr<const FlowWindow> window_;
    std::atomic<std::chrono::steady_clock::rep> last_;
};

}  // namespace quorv::stream
