// The session thread's way into the gateway transport, without the asynchronous machinery.
#pragma once

#include <cstdint>

#include "rdp/config.hpp"
#include "rdp/events.hpp"

namespace quorv::rdp {
class StopSignal;
}

namespace quorv::rdp::gateway {

// `not_gateway` when the configuration connects directly; otherwise the gateway connection ran
// and ended failed (`error` says why) or stopped.
enum class GatewayOutcome : std::uint8_t { not_gateway, failed, stopped };
GatewayOutcome connect_through_gateway(const ValidatedRdpConfig& config, StopSignal& stop,
                                       SessionError& error);

}  // namespace quorv::rdp::gateway
