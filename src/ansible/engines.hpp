// Where Ansible can run from this machine, probed afresh on every call: the machine itself (a
// Linux control node: `ansible --version` after the toolchain has put Ansible on its PATH), a
// container of the local runtime (podman, else docker, started from the execution-environment
// image) and a host behind a live SSH connection. WSL exists only on Windows: no WSL record here.
// Probes are children of the toolchain's environment, waited for on the runtime without holding a
// thread, each for `kProbeLimit` at most (one that does not answer by then has not answered).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansible/records.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::ansible {

inline constexpr std::chrono::seconds kProbeLimit{30};

// The image container runs start Ansible from (a build setting, tag "latest").
std::string_view execution_environment_image();

inline constexpr std::string_view kNativeMissing =
    "Ansible is not installed on this machine. Install ansible-core with your package manager, or use a "
    "container or a remote host.";
inline constexpr std::string_view kNoContainerRuntime =
    "No container runtime found. Install Podman Desktop or Docker Desktop to run Ansible in an execution "
    "environment.";
inline constexpr std::string_view kWslNotInstalled =
    "WSL is not installed. Install it with `wsl --install`, or use a remote host.";
inline constexpr std::string_view kWslNoDistribution = "WSL is installed but has no Linux distribution yet.";
inline constexpr std::string_view kWslNoAnsible =
    "Ansible is not installed inside WSL. Install it there with pipx.";
// The command that asks a shell for Ansible's version line.
inline constexpr std::string_view kVersionProbeLine = "ansible --version 2>/dev/null | head -n1";

// The first line (split at line feeds) that is not empty once Unicode white space is trimmed from
// both ends, trimmed; none when there is no such line.
std::optional<std::string> first_output_line(std::string_view text);

// "podman" when it is on the environment's PATH, else "docker" when that is, else none.
std::optional<std::string> find_container_runtime(const toolchain::ToolEnvironment& env);

// The record of the WSL engine from its two probes as Windows gives them: the exit code and raw
// output of "wsl.exe --list --quiet" (UTF-16: its U+0000 characters are dropped), and the output of
// the version probe inside WSL when it exited with 0.
AnsibleEngineStatus wsl_engine_status(int list_code, std::string_view list_output,
                                      const std::optional<std::string>& version_output);

// The remote record for `detail` ("user@host") from what the version probe printed (none when the
// exec failed).
AnsibleEngineStatus remote_engine_status(std::string detail, const std::optional<std::string>& probe_output);

// This machine's record: available with the version line, or the sentence saying how to install it.
boost::asio::awaitable<AnsibleEngineStatus> probe_native_engine(toolchain::ToolEnvironment& env);
// The container record.
boost::asio::awaitable<AnsibleEngineStatus> probe_container_engine(const toolchain::ToolEnvironment& env);
// The native record, then the container record.
boost::asio::awaitable<std::vector<AnsibleEngineStatus>> detect_ansible_engines(
    toolchain::ToolEnvironment& env);

}  // namespace quorv::ansible
