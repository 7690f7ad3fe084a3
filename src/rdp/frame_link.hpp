// What the registry's commands do to a session's frame pacing (acknowledge a message, re-attach a
// new panel), implemented over the shared desktop-frame module's pacing (ipc/rdp/paced_frames.*).
#pragma once

#include <memory>

#include "frames/outlet.hpp"

namespace quorv::rdp {

// The pacing side shared by the pump, the acknowledgement command and a re-attaching panel.
class FrameLink {
  public:
    virtual ~FrameLink() = default;
    // One acknowledgement from the front end: one message fewer in flight (never below 0) and one
    // wake-up of the pump.
    virtual void acknowledge() = 0;
    // The page lost its picture (a message it could not draw): the next message carries the whole
    // desktop.
    virtual void request_refresh() = 0;
    // A new panel: its outlet replaces the old one, nothing is in flight, and the whole desktop is
    // sent next.
    virtual void reattach(std::shared_ptr<frames::FrameOutlet> outlet) = 0;
};

}  // namespace quorv::rdp
