// The registry of live remote-desktop sessions (one entry per session id) and the operations the
// commands perform on it. The caller holds the registry's lock (AppState::rdp_sessions).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "rdp/clipboard_bridge.hpp"
#include "rdp/events.hpp"
#include "rdp/frame_link.hpp"
#include "rdp/session.hpp"

namespace quorv::rdp {

struct RdpSessionHandle {
    RdpSessionControl control;
    // Set by the session thread when it ends; the thread itself is detached, never joined.
    std::shared_ptr<std::atomic<bool>> thread_finished;
    std::shared_ptr<FrameLink> frames;
    // The session's clipboard bridge; none when the clipboard is off.
    std::optional<BridgeSender> clipboard;
    // The server's touch input channel as the application last heard of it.
    std::shared_ptr<std::atomic<TouchChannelState>> touch =
        std::make_shared<std::atomic<TouchChannelState>>(TouchChannelState::Closed);

    bool running() const { return thread_finished && !thread_finished->load(std::memory_order_acquire); }
};

// Session id (compared byte for byte) to its handle.
struct RdpRegistry {
    std::unordered_map<std::string, RdpSessionHandle> sessions;
};

// "no RDP session {id}"
Error no_session(std::string_view id);

Result<const RdpSessionControl*> find_rdp_session(const RdpRegistry& registry, std::string_view id);
// One fast-path event to the session's input channel without waiting: "no available capacity" when
// it is full, "channel closed" when the session takes no more input.
Status send_rdp_input(const RdpRegistry& registry, std::string_view id, FastPathEvent event);
// One frame of touch contacts to the session's input channel without waiting. Refused with a
// sentence while the server's touch channel is not ready ("... has not opened ..." or "... has
// suspended ..."), for contacts the protocol does not allow, and as send_rdp_input is.
Status send_rdp_touch(const RdpRegistry& registry, std::string_view id, touch::Frame frame);
// `refresh`: the next message carries the whole desktop (the page could not draw the one it acknowledges).
Status ack_rdp_frame(const RdpRegistry& registry, std::string_view id, bool refresh = false);
// Width and height brought into 200..8192 and made even, logged, then offered as a Resize.
Status resize_rdp_session(const RdpRegistry& registry, std::string_view id, std::uint16_t width,
                          std::uint16_t height);
// The end flags of stopped sessions' threads, to wait on once the registry's lock is let go.
using SessionThreadEnds = std::vector<std::shared_ptr<std::atomic<bool>>>;

// Stops every session ("RDP {}: closing on exit") and empties the registry; answers the end flags
// of their threads.
SessionThreadEnds close_all_rdp_sessions(RdpRegistry& registry);

// Blocks until every thread of `ends` has ended or `limit` has passed; false when one still runs.
// A session thread wakes its event pump on the runtime; one still running when the runtime is
// gone would wake a pump that no longer exists.
bool wait_for_session_threads(const SessionThreadEnds& ends, std::chrono::milliseconds limit);
// Removes and stops one session; "no RDP session {}" when absent.
Status disconnect_rdp_session(RdpRegistry& registry, std::string_view id);
// Asks the session's clipboard bridge to look at the local clipboard again (announcing only a
// change); never waits, and a bridge that has ended is not an error. "no RDP session {}" when absent.
Status request_rdp_clipboard_sync(const RdpRegistry& registry, std::string_view id);

}  // namespace quorv::rdp
