// The event pump's frame state behind the pacing rule, over the shared desktop-frame module: the
// one file pair that knows that module's types.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "dispatch/call.hpp"
#include "rdp/events.hpp"
#include "rdp/frame_link.hpp"

namespace quorv::ipc::rdp_cmd {

class FrameFeed {
  public:
    virtual ~FrameFeed() = default;
    virtual void full_image(std::uint16_t width, std::uint16_t height, std::span<const std::uint32_t> pixels) = 0;
    virtual void pointer_default() = 0;
    virtual void pointer_hidden() = 0;
    virtual void pointer_position(std::uint16_t x, std::uint16_t y) = 0;
    virtual void pointer_image(std::shared_ptr<const rdp::PointerImage> image) = 0;
    // Applies the pacing rule once: sends at most one message; false when the send failed.
    virtual bool pace() = 0;
    // The debounce deadline while something is pending and it has not passed.
    virtual std::optional<std::chrono::steady_clock::time_point> debounce_deadline() const = 0;
    // Something is pending and two messages are in flight.
    virtual bool waiting_for_ack() const = 0;
    // Completes on the next acknowledgement wake-up (at once when one is stored).
    virtual boost::asio::awaitable<void> ack_wakeup() = 0;
};

struct FramePath {
    std::shared_ptr<rdp::FrameLink> link;
    std::unique_ptr<FrameFeed> feed;
};

// A link and the feed behind it, sending to `channel`.
FramePath make_frame_path(std::shared_ptr<dispatch::StreamChannel> channel);

}  // namespace quorv::ipc::rdp_cmd
