// RemoteApp, touch and pen in a running session: which channels a connection loads for them, the
// initial program launch, the application's requests from the input queue, the 250 ms grace
// period after the server's RemoteApp handshake, and the events that go to the application.
// Lives on the session thread; FreeRDP's channel notices reach it through attach/detach.
#pragma once

#include <freerdp/freerdp.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "rdp/config.hpp"
#include "rdp/events.hpp"
#include "rdp/output_channel.hpp"
#include "rdp/rail_channel.hpp"
#include "rdp/touch_input.hpp"

namespace quorv::rdp {

// How a step ended the active loop: the stop signal cut a send off, or a fatal error.
struct ChannelLoopEnd {
    bool stopped = false;
    std::string context;
    std::string description;
};

class SessionChannels {
  public:
    using Clock = std::chrono::steady_clock;
    // `send` delivers an event that must arrive (Sent, or why not); `wake` wakes the session thread.
    SessionChannels(std::function<OutputSend(DriverOutputEvent)> send, std::function<void()> wake,
                    std::string log_id);

    // A new connection: a new RemoteApp client when `config` asks for RemoteApp mode.
    void begin_connection(const ValidatedRdpConfig& config);
    // In FreeRDP's pre-connect: loads the RemoteApp channel (RemoteApp mode only) and registers the
    // touch input channel with the dynamic channels (the session loads their carrier).
    bool load(rdpContext* context, rdpSettings* settings);
    // FreeRDP's channel notices (static and dynamic).
    void channel_connected(const char* name, void* iface);
    void channel_disconnected(const char* name, void* iface);

    // At the start of the active loop: queues the configured program, if any.
    std::optional<ChannelLoopEnd> start(const std::optional<RemoteAppLaunch>& launch);
    // One input event; `handled` is false for kinds this module does not own.
    std::optional<ChannelLoopEnd> handle_input(const DriverInputEvent& event, bool& handled);
    // After every wake-up: a change of the touch channel's state, server PDUs, the grace period,
    // the events for the application.
    std::optional<ChannelLoopEnd> after_wake(Clock::time_point now);
    // The desktop took a new size without a reconnection: RemoteApp announces it to the server.
    void desktop_resized(std::uint16_t width, std::uint16_t height);
    // Milliseconds until the grace period ends, or `fallback` when it is not running or later.
    std::uint32_t wait_ms(Clock::time_point now, std::uint32_t fallback) const;

  private:
    std::optional<ChannelLoopEnd> forward(DriverOutputEvent event);
    std::optional<ChannelLoopEnd> tell_touch_state();

    std::function<OutputSend(DriverOutputEvent)> send_;
    std::function<void()> wake_;
    std::string log_id_;
    std::unique_ptr<RailChannel> rail_;
    TouchChannel touch_;
    // The touch channel's state as last told to the application.
    TouchChannelState touch_told_ = TouchChannelState::Closed;
    std::optional<Clock::time_point> rail_deadline_;
};

}  // namespace quorv::rdp
