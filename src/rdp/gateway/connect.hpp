// Opening an RDP connection through a gateway: TCP to the gateway, the WebSocket handshake, the
// RDCleanPath exchange carrying our X.224 Connection Request, and the checks of the answer (its
// kind, the server's certificate chain under the configured policy, the server's public key).
// What follows the exchange (CredSSP and the rest of the sequence over the same WebSocket) needs
// an RDP library that runs over an outside byte stream and takes an outside server key; FreeRDP 2
// does neither, so a connection ends there with a sentence that says so.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rdp/config.hpp"
#include "rdp/gateway/connector.hpp"
#include "rdp/gateway/connector_error.hpp"
#include "rdp/gateway/framed.hpp"
#include "rdp/gateway/rdcleanpath.hpp"

namespace quorv::rdp {
class StopSignal;
}

namespace quorv::rdp::gateway {

inline constexpr const char* kGatewayNotAvailable =
    "Connecting through an RDP gateway is not available in this build yet.";

// A completed exchange: the transport (with any bytes that came after the answer still in its
// buffer), the connector due for CredSSP or the basic settings exchange, the server's key.
struct GatewayExchange {
    std::unique_ptr<FramedTransport> transport;
    NegotiationConnector connector{ConnectionRequest{}};
    std::vector<std::uint8_t> server_public_key;
    boost::asio::ip::tcp::endpoint local_address;
};

// The request PDU from the connector's first step. Fails when the connector is past it.
ConnectorResult<RdCleanPathPdu> send_rdcleanpath_request(NegotiationConnector& connector,
                                                         std::vector<std::uint8_t>& write_buffer,
                                                         std::string destination, std::string token);

// The connection request a validated configuration asks for: TLS, and CredSSP when enabled; the
// routing token, or else the user name as cookie.
ConnectionRequest connection_request_for(const ValidatedRdpConfig& config);

// Everything up to the security upgrade. `stop` is handed to the certificate question. Dropping
// the operation (cancellation) closes the socket and sends nothing more.
boost::asio::awaitable<ConnectorResult<GatewayExchange>> rdcleanpath_exchange(
    const ValidatedRdpConfig& config, StopSignal& stop);

// The gateway transport of a session: the exchange, then the general error kGatewayNotAvailable.
boost::asio::awaitable<ConnectorError> connect_via_rdcleanpath(const ValidatedRdpConfig& config,
                                                               StopSignal& stop);

}  // namespace quorv::rdp::gateway
