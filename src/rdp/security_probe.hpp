// Why a server refused the security negotiation: one X.224 Connection Request offering TLS and
// CredSSP over a connection of its own, and the security the server's Connection Confirm selects.
// FreeRDP only reports that the negotiation failed; this says which security the server offers,
// so the refusal can name it. Bounded: the connection, the request and the answer share one time
// limit, the answer is at most one short PDU, and a raised stop ends the wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "rdp/config.hpp"
#include "rdp/stop_signal.hpp"

namespace quorv::rdp {

enum class OfferedSecurity : std::uint8_t {
    StandardRdpOnly,  // the confirm selects standard RDP security (or carries no negotiation data)
    Other,            // TLS, CredSSP or a negotiation failure: FreeRDP's own description stands
};

// Nothing when the server could not be asked (no connection, no answer in time, a stop, an answer
// that is not a Connection Confirm).
std::optional<OfferedSecurity> probe_offered_security(const RdpDestination& destination,
                                                      std::chrono::milliseconds limit,
                                                      const StopSignal& stop);

// The sentence a session ends with when the server offers standard RDP security only.
std::string standard_rdp_security_refusal(const RdpDestination& destination);

}  // namespace quorv::rdp
