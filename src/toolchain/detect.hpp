// Tool detection on Linux: whether Ansible, OpenTofu or any other named program is there and
// usable, and where; and the per-user folders pip and pipx install programs into, put on the
// toolchain's PATH. Linux serves as an Ansible control node, so a local Ansible is enough and no
// WSL is asked. Every probe runs on the runtime without a time limit; nothing is cached.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "toolchain/status.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::toolchain {

// The interpreter command that prints the version of the "ansible" package of a Python.
inline constexpr std::string_view kAnsiblePackageProbe =
    "from importlib.metadata import version; print(version('ansible'))";
// The interpreter command that prints the per-user scripts folder.
inline constexpr std::string_view kUserScriptsProbe =
    "import sysconfig; print(sysconfig.get_path('scripts', '{}_user'.format('nt' if "
    "__import__('os').name == 'nt' else 'posix')))";

// The state of `name`: "ansible" and "tofu" (exactly so) their own ways, any other name looked up
// on PATH and asked for "--version". Never fails.
boost::asio::awaitable<ToolInstallStatus> check_tool(std::string_view name, ToolEnvironment& env,
                                                     const std::filesystem::path& data_dir);

// "ansible <version>" of the "ansible" package in the first of python, python3, py that has it.
boost::asio::awaitable<std::optional<std::string>> ansible_version_probe(const ToolEnvironment& env);

// "~/.local/bin", where pipx puts programs.
std::optional<std::filesystem::path> pipx_folder(const ToolEnvironment& env);
// The folder the scripts probe of `interpreter` names, when it prints one.
boost::asio::awaitable<std::optional<std::filesystem::path>> user_scripts_folder(const ToolEnvironment& env,
                                                                                 std::string interpreter);

// After an install by `installer`: "pipx" puts the pipx folder on PATH, any other the folder the
// scripts probe of python3 (else python) names.
boost::asio::awaitable<void> add_installer_scripts_to_path(ToolEnvironment& env, std::string_view installer);
// Puts the pipx folder and the probe folder of the first of python, python3, py on PATH.
boost::asio::awaitable<void> add_python_scripts_to_path(ToolEnvironment& env);
// Makes "ansible" findable on PATH when it is not.
boost::asio::awaitable<void> ensure_ansible_on_path(ToolEnvironment& env);
// "ansible" in the pipx folder, when it is there.
std::optional<std::filesystem::path> find_ansible_exe(const ToolEnvironment& env);

}  // namespace quorv::toolchain
