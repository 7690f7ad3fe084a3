// The device channel's "user logged on" notice, put where FreeRDP takes it. FreeRDP announces a
// drive only after that notice, and it drops a notice that comes before the server's capability
// request or that the request's general set does not announce. xrdp 0.9 does both: it sends the
// notice right after its announce and never sets the bit, so a shared folder never reached its
// sessions. Here a notice that comes early is held back until the client id is confirmed, and the
// capability request is marked as announcing the notice. A server that never sends it is unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quorv::rdp {

// Sets the notice's bit in the general set of a device-channel server capability request. True when
// the message was such a request and the bit was not set; anything else is left as it is.
bool announce_logon_notice(std::span<std::uint8_t> message);

// One connection's device channel, fed each whole message the server sends on it.
class LogonNoticeOrder {
  public:
    using Deliver = std::function<bool(std::span<const std::uint8_t>)>;

    // Hands the message, or what it becomes, and a held notice when its turn has come to `deliver`
    // in order; false when a delivery failed.
    bool receive(std::span<const std::uint8_t> message, const Deliver& deliver);

  private:
    bool capabilities_seen_ = false;
    std::optional<std::vector<std::uint8_t>> held_;
};

}  // namespace quorv::rdp
