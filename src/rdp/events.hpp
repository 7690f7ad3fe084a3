// What a remote-desktop session tells the application (DriverOutputEvent) and what the
// application sends into it (DriverInputEvent).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "rdp/rail_client.hpp"
#include "rdp/reconnect_reply.hpp"
#include "rdp/touch_input.hpp"

namespace quorv::rdp {

// A failure of the session: a short context ("connect", "read frame") and FreeRDP's description.
struct SessionError {
    std::string context;
    std::string description;
    std::uint32_t code = 0;  // FreeRDP's last error, 0 when none
    // "[context] description"
    std::string text() const;
    bool operator==(const SessionError&) const = default;
};

struct DisconnectReason {
    enum class Kind : std::uint8_t { UserInitiated, ServerInitiated, Other };
    Kind kind = Kind::UserInitiated;
    std::string other;  // the text of Other
    // "UserInitiated", "ServerInitiated" or Other("...") with the text quoted and escaped.
    std::string text() const;
    bool operator==(const DisconnectReason&) const = default;
};

enum class ResizeReconnectCause : std::uint8_t {
    DisplayControlUnavailable = 0,
    CapabilitiesTimedOut = 1,
    ReactivationTimedOut = 2,
};
std::string_view cause_name(ResizeReconnectCause cause);

struct PointerImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t hotspot_x = 0;
    std::uint16_t hotspot_y = 0;
    std::vector<std::uint8_t> rgba;
};

namespace output {
struct Connected {
    // Why the session's sound, which is to play on this computer, is not played: told with the
    // session's first connection only ("" otherwise, and when nothing is wrong).
    std::string sound_not_played;
};
struct LoggedIn {};
struct FullImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row-major
};
// A changed area of the desktop: its pixels (0x00RRGGBB, rows top to bottom), the inclusive
// rectangle they fill, and the desktop size they belong to.
struct RegionUpdate {
    std::vector<std::uint32_t> pixels;
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t right = 0;
    std::uint16_t bottom = 0;
    std::uint16_t desktop_width = 0;
    std::uint16_t desktop_height = 0;
};
struct ConnectionFailure {
    SessionError error;
};
struct PointerDefault {};
struct PointerHidden {};
struct PointerPosition {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
};
struct PointerBitmap {
    std::shared_ptr<const PointerImage> image;
};
struct ReconnectForResize {
    ResizeReconnectCause cause = ResizeReconnectCause::DisplayControlUnavailable;
};
// An automatic reconnection is about to start: attempt (1 for the first) of max_attempts. The
// application answers on `reply` (false: go on; true: do not reconnect); dropping the event
// unanswered declines the attempt.
struct Reconnecting {
    std::uint32_t attempt = 0;
    std::uint32_t max_attempts = 0;
    std::shared_ptr<ReconnectReply> reply;
};
struct Terminated {
    std::variant<DisconnectReason, SessionError> end;
};
// RemoteApp: what the channel's client recorded, and execute requests that could not go out.
struct RailHandshake {
    rail::event::Handshake handshake;
};
struct RailQueueReleased {
    std::uint32_t released_execute_count = 0;
};
struct RailExecuteResult {
    rail::server::ExecuteResult result;
};
enum class RailFailure : std::uint8_t { Disabled = 0, NotQueued = 1, NotSent = 2 };
struct RailExecuteFailed {
    RailFailure reason = RailFailure::Disabled;
    std::uint16_t flags = 0;
    std::string executable;
};
struct RailApplicationId {
    rail::server::ApplicationId id;
};
struct RailControl {
    rail::Control control;
};
// The server's touch input channel became ready, suspended or resumed touch, or closed.
struct TouchChannelChanged {
    TouchChannelState state = TouchChannelState::Closed;
};
}  // namespace output

using DriverOutputEvent =
    std::variant<output::Connected, output::LoggedIn, output::FullImage, output::RegionUpdate,
                 output::ConnectionFailure, output::PointerDefault, output::PointerHidden,
                 output::PointerPosition, output::PointerBitmap, output::ReconnectForResize,
                 output::Terminated, output::RailHandshake, output::RailQueueReleased,
                 output::RailExecuteResult, output::RailExecuteFailed, output::RailApplicationId,
                 output::RailControl, output::TouchChannelChanged, output::Reconnecting>;

// Events that keep only their newest value (images, pointer shape, pointer position).
bool is_latest_value(const DriverOutputEvent& event);

// One fast-path input event.
namespace fastpath {
struct Keyboard {
    std::uint8_t flags = 0;  // 0x01 release, 0x02 extended
    std::uint8_t scancode = 0;
    bool operator==(const Keyboard&) const = default;
};
struct Unicode {
    std::uint8_t flags = 0;  // 0x01 release
    std::uint16_t code = 0;
    bool operator==(const Unicode&) const = default;
};
struct Pointer {
    std::uint16_t flags = 0;  // PTR_FLAGS_*; a wheel event carries its rotation in the low 9 bits
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const Pointer&) const = default;
};
}  // namespace fastpath
using FastPathEvent = std::variant<fastpath::Keyboard, fastpath::Unicode, fastpath::Pointer>;

namespace input {
struct FastPath {
    std::vector<FastPathEvent> events;
};
struct Resize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t scale_factor = 100;
};
struct RailExecute {
    rail::Execute request;
};
struct RailInput {
    rail::Input request;
};
struct RdpeiTouch {
    std::vector<touch::Frame> frames;
};
struct RdpeiPen {
    std::vector<touch::PenFrame> frames;
};
struct RdpeiDismissHovering {
    std::uint8_t contact_id = 0;
};
// Asks the server to end the session (a Shutdown Request); the server may refuse.
struct Shutdown {};
// Messages for an open dynamic channel, written by the session in order (the audio input channel's
// answers come this way).
struct SendDvcMessages {
    std::uint32_t channel_id = 0;
    std::vector<std::vector<std::uint8_t>> messages;
};
// Raw data for a static channel of the session, by its name ("rdpdr", "cliprdr", ...).
struct SendStaticChannelData {
    std::string channel_name;
    std::vector<std::uint8_t> data;
};
// A redirected drive announced (again) or withdrawn while the session runs.
struct DriveChange {
    std::uint32_t drive_id = 0;
    std::string path;  // the local folder
    std::string name;  // the name the server shows
};
struct DriveRemove {
    std::uint32_t drive_id = 0;
};
}  // namespace input
using DriverInputEvent =
    std::variant<input::FastPath, input::Resize, input::RailExecute, input::RailInput, input::RdpeiTouch,
                 input::RdpeiPen, input::RdpeiDismissHovering, input::Shutdown, input::SendDvcMessages,
                 input::SendStaticChannelData, input::DriveChange, input::DriveRemove>;

}  // namespace quorv::rdp
