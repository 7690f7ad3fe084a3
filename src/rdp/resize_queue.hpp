// Resizing a running session: the size rule for Display Control layouts, and the queue of resize
// requests with its two slots: `pending` (waiting for the server's Display Control channel to be
// ready) and `in_flight` (a layout sent, waiting for the server to apply it). Each stored request
// has six seconds; a request that runs out ends the connection with a reconnect at its size.
// Pure state: times and the Display Control state are passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "rdp/events.hpp"

namespace quorv::rdp {

enum class DisplayControlState : std::uint8_t {
    NotReady = 0,     // the channel is not open yet, or its capabilities have not arrived
    Ready = 1,        // open, capabilities received
    Unavailable = 2,  // the server closed the channel
};

struct DisplaySize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool operator==(const DisplaySize&) const = default;
};

// Width made even, then both brought into 200..8192; the height is not made even.
DisplaySize adjust_display_size(std::uint32_t width, std::uint32_t height);

struct ResizeRequest {
    std::uint16_t width = 0;  // adjusted
    std::uint16_t height = 0;
    std::uint32_t scale_factor = 100;
    bool operator==(const ResizeRequest&) const = default;
};

// The connection ends and the session connects again with this size.
struct ResizeReconnect {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    ResizeReconnectCause cause = ResizeReconnectCause::DisplayControlUnavailable;
    bool operator==(const ResizeReconnect&) const = default;
};

namespace resize_step {
struct Nothing {
    bool operator==(const Nothing&) const = default;
};
// Send this request's layout now; it is already the in-flight request.
struct Send {
    ResizeRequest request;
    bool operator==(const Send&) const = default;
};
}  // namespace resize_step
using ResizeStep = std::variant<resize_step::Nothing, resize_step::Send, ResizeReconnect>;

class ResizeQueue {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWait{6};

    // A resize of the view (already adjusted); `current` is the desktop image's size now.
    ResizeStep on_request(ResizeRequest request, DisplaySize current, DisplayControlState state,
                          Clock::time_point now);
    // After the server's output was handled: a waiting request goes out once Display Control is ready.
    ResizeStep after_output(DisplayControlState state, Clock::time_point now);
    // The server applied a layout (the session was reactivated): the in-flight request is done.
    void confirm() { in_flight_.reset(); }
    // The earlier deadline of the two slots.
    std::optional<Clock::time_point> deadline() const;
    // The reconnect an expired slot asks for (the in-flight one first).
    std::optional<ResizeReconnect> expired(Clock::time_point now) const;

    bool idle() const { return !in_flight_ && !pending_; }

  private:
    struct Slot {
        ResizeRequest request;
        Clock::time_point deadline;
    };
    std::optional<Slot> in_flight_;
    std::optional<Slot> pending_;
};

}  // namespace quorv::rdp
