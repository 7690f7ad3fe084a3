// The kubeconfig's exec credential plugin: the program run by its argument vector (no shell) in a
// process group of its own, with the kubeconfig's environment added and KUBERNETES_EXEC_INFO saying
// that nobody can answer it; its standard output read as an ExecCredential (v1 or v1beta1, the
// version the kubeconfig asks for). It has the 30 seconds of a connection, then its whole group is
// killed. Nothing of what it prints, and none of its credentials, is logged.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "k8s/kubeconfig.hpp"

namespace quorv::k8s {

// The plugin has the time a connection has.
inline constexpr std::chrono::seconds kPluginLimit{30};

struct ExecCredential {
    std::string token;
    // None: the credential does not expire.
    std::optional<std::chrono::system_clock::time_point> expires;
};

// Reads a plugin's standard output. Failure: the reason alone.
Result<ExecCredential> read_exec_credential(std::string_view output, std::string_view api_version);

// Runs the plugin. Failures (kind unavailable): "the exec plugin {command} ..." and why.
boost::asio::awaitable<Result<ExecCredential>> run_exec_plugin(ExecConfig exec, std::string server);

}  // namespace quorv::k8s
