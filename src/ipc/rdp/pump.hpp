// The event pump of one remote-desktop session: reads the session's output events on the
// application's runtime, turns its milestones and its end into status events, its touch channel's
// changes into touch events, why its sound is not played into a sound event, folds images and
// pointer changes into the frame state and sends paced frame messages to the page.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

#include "ipc/rdp/paced_frames.hpp"
#include "rdp/output_channel.hpp"
#include "records/session_records.hpp"

namespace quorv::ipc::rdp_cmd {

using StatusSink = std::function<void(const records::ConnectionState&)>;
using TouchSink = std::function<void(rdp::TouchChannelState)>;
using SoundSink = std::function<void(const std::string& message)>;

// Handles one event; false when the pump ends after it (a connection failure or the session's end).
// The touch channel's changes go to `touch` (none: dropped); at the end the channel counts as closed.
// Why the sound is not played, told with a connection, goes to `sound` after its status (none:
// dropped).
bool handle_rdp_output_event(const std::string& id, rdp::DriverOutputEvent event, frames::FrameState& state,
                             const StatusSink& status, const TouchSink& touch = {},
                             const SoundSink& sound = {});

// Runs until the output channel ends, the session ends, or the page's outlet is gone.
boost::asio::awaitable<void> pump_rdp_output(std::string id, rdp::OutputEventReceiver events,
                                             std::shared_ptr<PacedFrames> frames, StatusSink status,
                                             TouchSink touch = {}, SoundSink sound = {});

}  // namespace quorv::ipc::rdp_cmd
