// Rolling a Helm release back or uninstalling it with the helm program, given the saved cluster's
// kubeconfig. On this machine helm runs by argument vector (no shell), the kubeconfig in a file
// created new (O_EXCL, O_NOFOLLOW, mode 0600) in the data directory's "tmp" (mode 0700), removed
// on every path. On an SSH host a fixed POSIX script runs it, the kubeconfig on its standard input
// (written to a mktemp file under umask 077 that the script removes on exit). 900 s either way.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/enum.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "container/host_command.hpp"
#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::k8s {

enum class HelmAction { rollback, uninstall };
BOOST_DESCRIBE_ENUM(HelmAction, rollback, uninstall)

inline constexpr std::uint64_t kHelmLimitSeconds = 900;

// helm's arguments after "helm": "rollback {name} {revision} --wait" or "uninstall {name} --wait",
// then "--namespace {namespace} --kube-context {context}". Failure: "A rollback needs the revision
// to go back to", "Revisions start at 1".
Result<std::vector<std::string>> helm_arguments(HelmAction action, const std::string& ns,
                                                const std::string& name, std::optional<std::int32_t> revision,
                                                const std::string& context);
// "helm" and the arguments, each through shell_quote.
std::string helm_command_line(const std::vector<std::string>& arguments);
// The script an SSH host runs.
std::string helm_remote_script(const std::string& command_line);

// helm run on this machine with `kubeconfig` in a private file of `data_dir`/tmp. Failure: the
// system's text for the folder or the file, "No answer within 900 seconds", or helm's failure to
// start.
boost::asio::awaitable<Result<container::HostOutput>> run_helm_here(std::filesystem::path data_dir,
                                                                    std::vector<std::string> arguments,
                                                                    std::string kubeconfig);

// helm's standard output then its standard error after exit 0; else "helm failed: …".
Result<std::string> helm_answer(const container::HostOutput& output);

}  // namespace quorv::k8s

namespace quorv::records {
template <>
struct record_traits<k8s::HelmAction> {
    static constexpr std::string_view name = "HelmAction";
};
}  // namespace quorv::records
