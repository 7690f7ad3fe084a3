// Our client of the touch and pen input dynamic channel, loaded by FreeRDP's dynamic channel carrier
// under the name "rdpei" in place of FreeRDP's own client. FreeRDP 2.11's client sends contacts from
// a thread of its own that it starts before marking itself initialized; when that thread runs first
// it ends at once and every contact after it is accepted and never sent. This client has no thread:
// a contact is encoded and written on the channel by the caller, at once.
//
// `InputChannelClient` holds the channel's state (open, the server's version, ready, suspended);
// FreeRDP's channel threads tell it what the server sends, the session thread sends through it.
// FreeRDP announces it in its channel notices, whose interface pointer is an `InputChannelNotice`.
#pragma once

#include <freerdp/addin.h>
#include <freerdp/dvc.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rdp/touch_input.hpp"

namespace quorv::rdp {

namespace touch::wire {
struct ServerMessage;
}

// The version, flags and contact count the client announces in its ready answer.
inline constexpr std::uint32_t kTouchClientVersion = 0x00020000;
inline constexpr std::uint32_t kTouchClientReadyFlags = 0;

class InputChannelClient {
  public:
    using Clock = std::chrono::steady_clock;

    // FreeRDP's side: the server opened the channel, sent a message, or the channel closed.
    void opened(IWTSVirtualChannel* channel);
    UINT received(std::span<const std::uint8_t> message);
    void closed();

    // The session's side. NotNow when the channel is not open, not ready, or touch is suspended (pen
    // also when the server's version is below 2); Failed when a contact cannot be encoded;
    // WriteFailed when FreeRDP refused the written message.
    TouchSendResult send_touch(const std::vector<touch::Frame>& frames);
    TouchSendResult send_pen(const std::vector<touch::PenFrame>& frames);
    // NotNow only when the channel is not ready.
    TouchSendResult dismiss_hovering(std::uint8_t contact_id);

    // The server's version from its ready message; none before it.
    std::optional<std::uint32_t> server_version() const;
    // Closed until the server's ready message, then Ready or Suspended; Closed again once closed.
    TouchChannelState state() const;
    // Called (outside the lock, on FreeRDP's thread) after the state may have changed; empty: none.
    void on_change(std::function<void()> changed);

  private:
    bool ready_locked() const { return channel_ && server_version_.has_value(); }
    TouchSendResult write_locked(const std::vector<std::uint8_t>& message);
    UINT apply(const touch::wire::ServerMessage& message);
    void changed();
    std::uint64_t next_offset_us_locked();

    mutable std::mutex mutex_;
    IWTSVirtualChannel* channel_ = nullptr;
    std::optional<std::uint32_t> server_version_;
    bool suspended_ = false;
    std::optional<Clock::time_point> last_frame_at_;
    std::function<void()> changed_;
};

// What the channel notices' interface pointer points at: a tag telling it from FreeRDP's own input
// client (whose context starts with a pointer too), then the client.
struct InputChannelNotice {
    const void* tag = nullptr;
    std::weak_ptr<InputChannelClient> client;
};
InputChannelNotice input_channel_notice(const std::shared_ptr<InputChannelClient>& client);
// The client behind a channel notice's interface pointer; none when the pointer is not ours.
std::shared_ptr<InputChannelClient> input_client_of(void* iface);

// The dynamic channel plugin entry for "rdpei" (a PDVC_PLUGIN_ENTRY), for the addin provider.
PVIRTUALCHANNELENTRY touch_channel_entry();

}  // namespace quorv::rdp
