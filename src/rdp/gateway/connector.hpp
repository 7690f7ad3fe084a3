// The first steps of a client's RDP connection sequence as the gateway transport drives them:
// write the X.224 Connection Request, take the Connection Confirm, and then the TLS upgrade is due
// (which the gateway has already made with the server).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rdp/gateway/connector_error.hpp"
#include "rdp/gateway/x224.hpp"

namespace quorv::rdp::gateway {

// `standard_security`: the server chose standard RDP security, for which no upgrade is due.
enum class ConnectorState : std::uint8_t {
    send_request,
    wait_confirm,
    security_upgrade,
    upgraded,
    standard_security
};

class NegotiationConnector {
  public:
    explicit NegotiationConnector(ConnectionRequest request) : request_(std::move(request)) {}

    ConnectorState state() const { return state_; }
    std::uint32_t requested_protocols() const { return request_.requested_protocols; }
    std::uint32_t selected_protocol() const { return selected_; }

    // In the first state: writes the Connection Request into `out` and returns its size.
    ConnectorResult<std::size_t> step_request(std::vector<std::uint8_t>& out);
    // Waiting for the confirm: takes it. A Negotiation Failure is a negotiation error; a protocol
    // that was not requested is refused. TLS or CredSSP selected: the security upgrade is due.
    ConnectorResult<std::size_t> step_confirm(std::span<const std::uint8_t> confirm,
                                              std::vector<std::uint8_t>& out);
    // Records the upgrade as done; only when it is due.
    bool mark_security_upgrade_done();

  private:
    ConnectionRequest request_;
    ConnectorState state_ = ConnectorState::send_request;
    std::uint32_t selected_ = kProtocolRdp;
};

}  // namespace quorv::rdp::gateway
