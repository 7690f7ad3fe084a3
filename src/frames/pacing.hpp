// Pacing of frame messages to the page: changes are gathered (2 ms of quiet, at most 16 ms after
// the first unsent one), at most two messages wait for the page's acknowledgement, and changes made
// meanwhile are merged into the frame state, so a slow page gets fewer, larger messages and never a
// backlog. One type for RDP and VNC sessions.
//
// The session task calls pace_frames() after every event, wake-up and timer, and waits as told:
//   idle        nothing to send: wait for the next event (or wake-up);
//   wait_until  wait until `deadline` (gathering, or the outlet was busy), or the next event;
//   wait_ack    two messages are unacknowledged: wait on FrameAck::wake() (or the next event);
//   sent        one message went out;
//   gone        the outlet is ended or its page went away: the session ends ("the panel is gone").
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "frames/frame_state.hpp"
#include "frames/outlet.hpp"
#include "runtime/notify.hpp"

namespace quorv::frames {

inline constexpr std::chrono::milliseconds kFrameQuiet{2};
inline constexpr std::chrono::milliseconds kFrameGather{16};
inline constexpr std::uint32_t kMaxFramesInFlight = 2;
// When the outlet still holds its queued frame messages unwritten, the next try comes this late.
inline constexpr std::chrono::milliseconds kFrameBusyRetry{16};

enum class PaceKind : std::uint8_t { idle, wait_until, wait_ack, sent, gone };

struct PaceStep {
    PaceKind kind = PaceKind::idle;
    std::chrono::steady_clock::time_point deadline{};  // for wait_until

    bool operator==(const PaceStep&) const = default;
};

// Shared between the session task and the command handlers (the acknowledgement command, a new
// panel). Thread-safe.
class FrameAck {
  public:
    // The page has shown one message: in flight goes down by one (never below 0), one wake-up.
    void acknowledge();
    // The next message carries the whole desktop; one wake-up.
    void request_refresh();
    // A new panel: nothing is in flight any more, the whole desktop is wanted; one wake-up.
    void restart();

    std::uint32_t in_flight() const { return in_flight_.load(); }
    // The wake-up that a task held back by two unacknowledged messages waits on. A wake-up given
    // while nobody waits is kept (several count as one).
    runtime::Notify& wake() { return wake_; }

    // Used by pace_frames.
    bool take_refresh_request() { return refresh_requested_.exchange(false); }
    void count_sent() { in_flight_.fetch_add(1); }
    void uncount_sent();

  private:
    runtime::Notify wake_;
    std::atomic<std::uint32_t> in_flight_{0};
    std::atomic<bool> refresh_requested_{false};
};

// The outlet that frame messages go to (the page's `onFrame` stream channel), swapped by a new
// panel while the session runs. The lock is held while one message is encoded and sent.
class FrameSink {
  public:
    explicit FrameSink(std::shared_ptr<FrameOutlet> outlet = nullptr);

    // Puts `outlet` in place and returns the one it replaces.
    std::shared_ptr<FrameOutlet> replace(std::shared_ptr<FrameOutlet> outlet);
    std::shared_ptr<FrameOutlet> outlet() const;

  private:
    friend PaceStep pace_frames(FrameState&, FrameAck&, FrameSink&, std::chrono::steady_clock::time_point);
    mutable std::mutex mutex_;
    std::shared_ptr<FrameOutlet> outlet_;
};

// A new panel on a running session: the sink takes `outlet`, in flight is reset, the whole desktop
// is wanted and the task is woken. Returns the outlet the panel replaced.
std::shared_ptr<FrameOutlet> attach_panel(FrameSink& sink, FrameAck& ack,
                                          std::shared_ptr<FrameOutlet> outlet);

// One application of the pacing rule at `now`:
//  1. a refresh request is taken into the state as a full refresh;
//  2. nothing pending: idle;
//  3. before min(last change + 2 ms, first unsent change + 16 ms): wait_until that instant;
//  4. two messages in flight: wait_ack;
//  5. the outlet holds its unwritten frame messages: wait_until now + kFrameBusyRetry, nothing
//     encoded, nothing lost;
//  6. otherwise in flight + 1, and under the sink's lock one message is encoded and sent: sent,
//     or gone when the outlet is gone or absent (the message is lost; the session ends).
PaceStep pace_frames(FrameState& state, FrameAck& ack, FrameSink& sink,
                     std::chrono::steady_clock::time_point now);

}  // namespace quorv::frames
