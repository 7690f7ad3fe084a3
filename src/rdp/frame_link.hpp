// What the registry's commands do to a session's frame pacing (acknowledge a message, re-attach a
// new panel). The command layer's frame adapter (ipc/rdp/frame_port.*) implements it over the
// shared desktop-frame module.
#pragma once

#include <memory>

namespace quorv::dispatch {
class StreamChannel;
}

namespace quorv::rdp {

// The pacing side shared by the pump, the acknowledgement command and a re-attaching panel.
class FrameLink {
  public:
    virtual ~FrameLink() = default;
    // One acknowledgement from the front end: one message fewer in flight (never below 0) and one
    // wake-up of the pump.
    virtual void acknowledge() = 0;
    // A new panel: its channel replaces the old one, nothing is in flight, and the whole desktop is
    // sent next.
    virtual void reattach(std::shared_ptr<dispatch::StreamChannel> channel) = 0;
};

}  // namespace quorv::rdp
