#include "rdp/gateway/attempt.hpp"

#include "rdp/gateway/connect.hpp"

namespace quorv::rdp::gateway {

std::optional<Error> run_gateway_connection(const ValidatedRdpConfig& config, StopSignal& stop) {
    boost::asio::io_context io;
    auto error = run_until_stopped(io, connect_via_rdcleanpath(config, stop), stop);
    if (!error || error->cancelled) return std::nullopt;
    return error->to_error();
}

}  // namespace quorv::rdp::gateway
