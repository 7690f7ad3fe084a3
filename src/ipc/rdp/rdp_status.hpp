// The forwarders that relay a remote-desktop session's state, its touch channel's state and why
// its sound is not played to the front end.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "dispatch/call.hpp"
#include "rdp/touch_input.hpp"
#include "records/session_records.hpp"

namespace quorv::ipc {

// The callback an RDP session reports its state through: each state goes to every window as
// "rdp-status-<session id>" (rdp/events.hpp); a failed emit is dropped.
std::function<void(const records::ConnectionState&)> rdp_status_forwarder(
    std::shared_ptr<dispatch::ShellContext> shell, std::string session_id);

// The callback an RDP session reports its touch channel's state through: the state is kept in
// `kept` (what the touch command looks at), then goes to every window as "rdp-touch-<session id>".
std::function<void(rdp::TouchChannelState)> rdp_touch_forwarder(
    std::shared_ptr<dispatch::ShellContext> shell, std::string session_id,
    std::shared_ptr<std::atomic<rdp::TouchChannelState>> kept);
// The callback an RDP session says through why its sound is not played here: the sentence goes to
// every window as "rdp-sound-<session id>"; a failed emit is dropped.
std::function<void(const std::string&)> rdp_sound_forwarder(std::shared_ptr<dispatch::ShellContext> shell,
                                                            std::string session_id);
// The page's form of a touch channel state.
records::RdpTouchChannel touch_channel_record(rdp::TouchChannelState state);

}  // namespace quorv::ipc
