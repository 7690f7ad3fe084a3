/*
 * Runs the gateway coroutine on an io_context of its own, blocking the calling thread, and turns
 * what it ends with into an optional Error or into a GatewayOutcome with a SessionError. An error
 * marked cancelled counts as a stop, not as a failure, in both forms.
 */
#include "rdp/gateway/attempt.hpp"

#include "rdp/gateway/connect.hpp"
#include "rdp/gateway/session_path.hpp"

namespace quorv::rdp::gateway {

std::optional<Error> run_gateway_connection(const ValidatedRdpConfig& config, StopSignal& stop) {
    boost::asio::io_context io;
    auto error = run_until_stopped(io, connect_via_rdcleanpath(config, stop), stop);
    if (!error || error->cancelled) return std::nullopt;
    return error->to_error();
}

GatewayOutcome connect_through_gateway(const ValidatedRdpConfig& config, StopSignal& stop,
                                       SessionError& error) {
    if (!std::holds_alternative<RdpTransportGateway>(config.transport)) return GatewayOutcome::not_gateway;
    boost::asio::io_context io;
    auto failure = run_until_stopped(io, connect_via_rdcleanpath(config, stop), stop);
    if (!failure || failure->cancelled) return GatewayOutcome::stopped;
    // A custom error keeps its context and cause in separate fields. The other kinds carry no
    // source, so their whole text goes under the label "gateway".
    if (failure->kind == ConnectorErrorKind::custom && failure->source) {
        error = SessionError{failure->context, *failure->source, 0};
    } else {
        error = SessionError{"gateway", failure->text(), 0};
    }
    return GatewayOutcome::failed;
}

}  // namespace quorv::rdp::gateway
