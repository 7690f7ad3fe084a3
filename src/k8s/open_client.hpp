// Opening a cluster's client: the kubeconfig context resolved, the address replaced by a tunnel's
// local end when the route goes through SSH (the TLS name staying the kubeconfig's server), and the
// server's version read, which proves it answers.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "k8s/registry.hpp"

namespace quorv::k8s {

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};

// The tunnel's target for a server address: "Not a server address: {server}" or
// "No host in {server}".
Result<HostPort> parse_server_address(std::string_view server);

// "Could not reach the API server at {server}: {cause}"
std::string unreachable_text(std::string_view server, std::string_view cause);

// The OpenCluster (read_only false) or the sentence of the first step that failed: "Not a
// kubeconfig: ...", the kubeconfig's own texts, the client's, the unreachable sentence, or
// "{message} ({code})" of the version answer.
boost::asio::awaitable<Result<OpenCluster>> open_kube_client(std::string kubeconfig, std::string context,
                                                             std::shared_ptr<tunnel::RouteTunnel> tunnel);

}  // namespace quorv::k8s
