// Touch and pen input over the input dynamic channel (Microsoft::Windows::RDS::Input): the contact
// records the application hands the session, their checks, and the session's handle on the channel's
// client (rdp/touch_addin.hpp), which knows whether the server opened the channel, made it ready,
// suspended touch, or leaves pen input out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::rdp {

namespace touch {

// Contact flags (CONTACT_FLAG_*).
inline constexpr std::uint32_t kDown = 0x01;
inline constexpr std::uint32_t kUpdate = 0x02;
inline constexpr std::uint32_t kUp = 0x04;
inline constexpr std::uint32_t kInRange = 0x08;
inline constexpr std::uint32_t kInContact = 0x10;
inline constexpr std::uint32_t kCanceled = 0x20;

// The most contacts the client announces at once.
inline constexpr std::uint8_t kMaxTouchContacts = 10;

struct ContactRect {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    bool operator==(const ContactRect&) const = default;
};

struct Contact {
    std::uint8_t contact_id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t flags = 0;
    std::optional<ContactRect> rect;
    std::optional<std::uint32_t> orientation;  // 0..359
    std::optional<std::uint32_t> pressure;     // 0..1024
    bool operator==(const Contact&) const = default;
};
struct Frame {
    std::vector<Contact> contacts;
    bool operator==(const Frame&) const = default;
};

struct PenContact {
    std::uint8_t device_id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t flags = 0;
    std::optional<std::uint32_t> pen_flags;  // PEN_FLAG_BARREL_BUTTON, _ERASER, _INVERTED
    std::optional<std::uint32_t> pressure;   // 0..1024
    std::optional<std::uint16_t> rotation;   // 0..359
    std::optional<std::int16_t> tilt_x;      // -90..90
    std::optional<std::int16_t> tilt_y;
    bool operator==(const PenContact&) const = default;
};
struct PenFrame {
    std::vector<PenContact> contacts;
    bool operator==(const PenFrame&) const = default;
};

// Checks the contacts against the protocol: a flag combination the protocol allows (down, update
// or up, in range and in contact as the state requires, cancel only with update or up) and the
// value ranges above. The error names the first faulty contact.
Status validate_frames(const std::vector<Frame>& frames);
Status validate_pen_frames(const std::vector<PenFrame>& frames);

}  // namespace touch

// Sent: written on the channel. NotNow: the channel cannot take it now (dropped). Failed: the input
// cannot be encoded (dropped). WriteFailed: FreeRDP refused an encoded message (ends the session).
enum class TouchSend { Sent, NotNow, Failed, WriteFailed };
struct TouchSendResult {
    TouchSend outcome = TouchSend::NotNow;
    std::string error;  // for Failed and WriteFailed
};

// Whether the server's input channel takes touch now: Closed (not open, or open and not ready
// yet), Ready, or Suspended by the server.
enum class TouchChannelState : std::uint8_t { Closed = 0, Ready = 1, Suspended = 2 };
std::string_view touch_state_name(TouchChannelState state);

class InputChannelClient;

// The session's handle on the input channel's client. FreeRDP's channel notices attach and detach
// it (on FreeRDP's threads, hence the lock); the sends run on the session thread.
class TouchChannel {
  public:
    // `iface` is the interface pointer of FreeRDP's channel notice (rdp/touch_addin.hpp); one not
    // ours is ignored.
    // `changed` is called, on whichever thread saw it, when the attached client's state changes.
    explicit TouchChannel(std::function<void()> changed = {}) : changed_(std::move(changed)) {}
    ~TouchChannel();
    TouchChannel(const TouchChannel&) = delete;
    TouchChannel& operator=(const TouchChannel&) = delete;
    void attach(void* iface);
    void detach(void* iface);

    TouchChannelState state();

    TouchSendResult send_touch(const std::vector<touch::Frame>& frames);
    TouchSendResult send_pen(const std::vector<touch::PenFrame>& frames);
    TouchSendResult dismiss_hovering(std::uint8_t contact_id);

  private:
    std::shared_ptr<InputChannelClient> client();

    std::function<void()> changed_;
    std::mutex mutex_;
    void* iface_ = nullptr;
    std::shared_ptr<InputChannelClient> client_;
};

}  // namespace quorv::rdp
