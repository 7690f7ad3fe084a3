// The session's clipboard queue: unbounded, never makes a sender wait; the session thread drains it
// in arrival order. Sending after the session has closed it hands the command back.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "rdp/clipboard_commands.hpp"

namespace quorv::rdp {

class ClipboardQueue {
  public:
    // False when the queue is closed (the command is dropped).
    bool send(ClipboardCommand command);
    std::optional<ClipboardCommand> take();
    void close();
    // Called after every accepted command (the session sets its wake-up event here).
    void set_wake(std::function<void()> wake);

  private:
    std::mutex mutex_;
    std::deque<ClipboardCommand> queue_;
    bool closed_ = false;
    std::function<void()> wake_;
};

}  // namespace quorv::rdp
