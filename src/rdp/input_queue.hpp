// The session's input channel: a bounded queue (128 events) that the application offers events to
// without waiting and the session thread drains. Offering wakes the session thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "rdp/events.hpp"

namespace quorv::rdp {

enum class InputOffer { Accepted, Full, Closed };

class InputQueue {
  public:
    explicit InputQueue(std::size_t capacity = 128) : capacity_(capacity) {}

    InputOffer offer(DriverInputEvent event);
    std::optional<DriverInputEvent> take();
    // Later offers answer Closed; what is queued is dropped.
    void close();
    // Called after every accepted offer (the session sets its wake-up event here).
    void set_wake(std::function<void()> wake);

  private:
    std::size_t capacity_;
    std::mutex mutex_;
    std::deque<DriverInputEvent> queue_;
    bool closed_ = false;
    std::function<void()> wake_;
};

}  // namespace quorv::rdp
