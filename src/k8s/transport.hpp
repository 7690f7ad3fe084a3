// The connections to an API server: TCP to the server (or to the local end of a tunnel), through an
// HTTP CONNECT or SOCKS5 proxy when the kubeconfig names one, then TLS for https with the
// kubeconfig's trust (its certificate authority, or the system's roots), server name and client
// certificate. Connecting has 30 seconds; writing one request 295 seconds; reading has no limit.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "k8s/client_config.hpp"
#include "net/byte_stream.hpp"

namespace quorv::k8s {

inline constexpr std::chrono::seconds kConnectLimit{30};
inline constexpr std::chrono::seconds kWriteLimit{295};

struct Endpoint {
    std::string host;  // what TCP connects to (127.0.0.1 for a tunnel)
    std::uint16_t port = 0;
    bool tls = false;
    std::string tls_name;  // the name the certificate must carry; names go out as SNI, addresses not
    std::optional<ProxyAddress> proxy;
};

// The TLS client context of a configuration: the process-wide TLS settings, the trust it asks for
// and its client certificate. Failure: the client's description of the fault.
Result<std::shared_ptr<boost::asio::ssl::context>> make_tls_context(const ClientConfig& config,
                                                                    const std::string& tls_name);

// One connection, made within kConnectLimit (TCP, proxy, TLS handshake). Failures are sentences of
// kind network, each the cause alone ("connection refused", "the TLS handshake failed: ...").
boost::asio::awaitable<Result<net::ByteStreamPtr>> connect_endpoint(
    Endpoint endpoint, std::shared_ptr<boost::asio::ssl::context> tls);

}  // namespace quorv::k8s
