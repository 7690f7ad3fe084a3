// What frame pacing needs of the page: a place that takes whole frame messages and says whether it
// took one, is busy, or is gone. The front-end stream channel implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorv::frames {

// What became of a frame message given to an outlet.
enum class FrameSend : std::uint8_t {
    sent,  // queued whole; it reaches the page after everything sent on the outlet before it
    busy,  // nothing queued: the outlet still holds kMaxQueuedFrames messages unwritten; it stays
           // open and a later try can succeed
    gone,  // the outlet is ended or its page went away; nothing sent on it will arrive
};

class FrameOutlet {
  public:
    // Frame messages an outlet holds unwritten at most (the pacing allows two unacknowledged).
    static constexpr std::size_t kMaxQueuedFrames = 2;

    virtual ~FrameOutlet() = default;
    // Never drops a message for its size, and never fails for it.
    virtual FrameSend send_frame(std::vector<std::uint8_t> message) = 0;
    // True when send_frame would answer busy now.
    virtual bool frame_busy() const { return false; }
};

}  // namespace quorv::frames
