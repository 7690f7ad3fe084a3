#include "ipc/rdp/rdp_status.hpp"

#include "rdp/page_events.hpp"

namespace quorv::ipc {

std::function<void(const records::ConnectionState&)> rdp_status_forwarder(
    std::shared_ptr<dispatch::ShellContext> shell, std::string session_id) {
    return [shell = std::move(shell), id = std::move(session_id)](const records::ConnectionState& state) {
        (void)shell->emitter().send(rdp::events::kStatus, id, state);
    };
}

records::RdpTouchChannel touch_channel_record(rdp::TouchChannelState state) {
    switch (state) {
        case rdp::TouchChannelState::Ready:
            return {records::RdpTouchState::ready};
        case rdp::TouchChannelState::Suspended:
            return {records::RdpTouchState::suspended};
        case rdp::TouchChannelState::Closed:
            break;
    }
    return {records::RdpTouchState::closed};
}

std::function<void(rdp::TouchChannelState)> rdp_touch_forwarder(
    std::shared_ptr<dispatch::ShellContext> shell, std::string session_id,
    std::shared_ptr<std::atomic<rdp::TouchChannelState>> kept) {
    return [shell = std::move(shell), id = std::move(session_id),
            kept = std::move(kept)](rdp::TouchChannelState state) {
        // Kept first: a page that hears "ready" and sends contacts finds the channel ready.
        kept->store(state, std::memory_order_release);
        (void)shell->emitter().send(rdp::events::kTouch, id, touch_channel_record(state));
    };
}

std::function<void(const std::string&)> rdp_sound_forwarder(std::shared_ptr<dispatch::ShellContext> shell,
                                                            std::string session_id) {
    return [shell = std::move(shell), id = std::move(session_id)](const std::string& message) {
        (void)shell->emitter().send(rdp::events::kSound, id, records::RdpSoundNotice{message});
    };
}

}  // namespace quorv::ipc
