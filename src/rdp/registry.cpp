/*
 * Looks up a session by id and acts on its handle: input is offered to the session's queue, frame
 * acknowledgements and clipboard requests go to their own objects, and an unknown id is answered
 * with no_session. Closing takes the entry out of the map, stops the session and drops the handle
 * without joining its thread. Closing all sessions hands back the threads' end flags, so the
 * caller can let go of the registry's lock before it waits on them.
 */
#include "rdp/registry.hpp"

#include <thread>

#include "logging/log.hpp"
#include "rdp/log_targets.hpp"
#include "rdp/start_config.hpp"

namespace quorv::rdp {

namespace {

// Turns the queue's answer into a Status; a full queue is reported at once and the event is not
// retried here.
Status offer(const RdpSessionControl& control, DriverInputEvent event) {
    switch (control.input->offer(std::move(event))) {
        case InputOffer::Accepted:
            return ok_status();
        case InputOffer::Full:
            return make_error(Errc::unavailable, "no available capacity");
        case InputOffer::Closed:
            break;
    }
    return make_error(Errc::unavailable, "channel closed");
}

// Drops every field of an entry; nothing waits (the thread is detached, the pump ends by itself).
void release(RdpSessionHandle handle) {
    (void)handle;
}

}  // namespace

Error no_session(std::string_view id) {
    return make_error(Errc::not_found, "no RDP session " + std::string(id));
}

Result<const RdpSessionControl*> find_rdp_session(const RdpRegistry& registry, std::string_view id) {
    auto it = registry.sessions.find(std::string(id));
    if (it == registry.sessions.end()) return no_session(id);
    // The pointer leads into the map's own entry: it survives other insertions but not the removal
    // of this session, so use it only while the registry's lock is held.
    return &it->second.control;
}

Status send_rdp_input(const RdpRegistry& registry, std::string_view id, FastPathEvent event) {
    QUORV_TRY(const RdpSessionControl* control, find_rdp_session(registry, id));
    return offer(*control, input::FastPath{{event}});
}

Status send_rdp_touch(const RdpRegistry& registry, std::string_view id, touch::Frame frame) {
    auto it = registry.sessions.find(std::string(id));
    if (it == registry.sessions.end()) return no_session(id);
    const RdpSessionHandle& handle = it->second;
    // A handle without a touch state counts as Closed. The state is checked before the contacts,
    // so a bad frame on a closed channel reports the channel, not the frame.
    switch (handle.touch ? handle.touch->load(std::memory_order_acquire) : TouchChannelState::Closed) {
        case TouchChannelState::Ready:
            break;
        case TouchChannelState::Suspended:
            return make_error(
                Errc::unavailable,
                "The remote desktop has suspended touch input; touch goes to it as the pointer.");
        case TouchChannelState::Closed:
            return make_error(Errc::unavailable,
                              "The remote desktop has not opened its touch input channel; touch goes to it "
                              "as the pointer.");
    }
    std::vector<touch::Frame> frames{std::move(frame)};
    // Validation takes a list, so the single frame is wrapped first and the same list is then
    // moved into the event.
    if (auto valid = touch::validate_frames(frames); !valid) return std::move(valid).error();
    return offer(handle.control, input::RdpeiTouch{std::move(frames)});
}

Status ack_rdp_frame(const RdpRegistry& registry, std::string_view id, bool refresh) {
    auto it = registry.sessions.find(std::string(id));
    if (it == registry.sessions.end()) return no_session(id);
    // A session without a frame link has nothing to acknowledge, which counts as success.
    if (!it->second.frames) return ok_status();
    if (refresh) it->second.frames->request_refresh();
    it->second.frames->acknowledge();
    return ok_status();
}

Status resize_rdp_session(const RdpRegistry& registry, std::string_view id, std::uint16_t width,
                          std::uint16_t height) {
    // The sides are corrected before the lookup, so the log line shows the size that is offered,
    // and it appears even for an unknown id.
    const std::uint16_t w = clamp_desktop_side(width);
    const std::uint16_t h = clamp_desktop_side(height);
    QLOG_INFO(kRdpLog, "RDP {}: resize requested to {}x{}", id, w, h);
    QUORV_TRY(const RdpSessionControl* control, find_rdp_session(registry, id));
    return offer(*control, input::Resize{w, h, 100});
}

SessionThreadEnds close_all_rdp_sessions(RdpRegistry& registry) {
    std::unordered_map<std::string, RdpSessionHandle> taken;
    // The swap empties the registry in one step; the handles then live in the local map until each
    // is released.
    taken.swap(registry.sessions);
    SessionThreadEnds ends;
    for (auto& [id, handle] : taken) {
        QLOG_INFO(kRdpLog, "RDP {}: closing on exit", id);
        stop_rdp_session(handle.control);
        // The copied pointer keeps the flag alive after the handle is gone. Handles without a flag
        // are skipped, so wait_for_session_threads can dereference each entry.
        if (handle.thread_finished) ends.push_back(handle.thread_finished);
        release(std::move(handle));
    }
    return ends;
}

bool wait_for_session_threads(const SessionThreadEnds& ends, std::chrono::milliseconds limit) {
    // One deadline covers the whole list: with a limit of 500 ms, a first thread that takes 400 ms
    // leaves about 100 ms for the rest. Flags are read before the clock, so threads that have
    // already ended pass even with a limit of zero.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (const auto& ended : ends) {
        while (!ended->load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

Status request_rdp_clipboard_sync(const RdpRegistry& registry, std::string_view id) {
    auto it = registry.sessions.find(std::string(id));
    if (it == registry.sessions.end()) return no_session(id);
    if (it->second.clipboard) it->second.clipboard->send(bridge::AnnounceLocal{false});
    return ok_status();
}

Status disconnect_rdp_session(RdpRegistry& registry, std::string_view id) {
    auto it = registry.sessions.find(std::string(id));
    if (it == registry.sessions.end()) return no_session(id);
    // The handle is moved out before the erase destroys the map entry, because the stop still
    // needs its control.
    RdpSessionHandle handle = std::move(it->second);
    registry.sessions.erase(it);
    stop_rdp_session(handle.control);
    release(std::move(handle));
    return ok_status();
}

}  // namespace quorv::rdp
