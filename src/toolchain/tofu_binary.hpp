// The OpenTofu executables this system can run: the versions installed under the data folder's
// "tools/opentofu/<version>/tofu", and a "tofu" (or "terraform") found on PATH. Resolution here
// is the one without a project; a project's pinned version is the OpenTofu area's.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/tool_environment.hpp"

namespace quorv::toolchain {

inline constexpr std::string_view kTofuExecutable = "tofu";

// "<data folder>/tools/opentofu".
std::filesystem::path opentofu_tools_dir(const std::filesystem::path& data_dir);

// A version text names one folder and one segment of a download address: not empty, not full
// stops only, only ASCII letters, digits and ".", "-", "+", "_".
bool is_usable_version(std::string_view version) noexcept;
// `version` without its leading "v" characters.
std::string_view strip_leading_v(std::string_view version) noexcept;

// The executable's path for `version` (which need not exist); none for an unusable version.
std::optional<std::filesystem::path> installed_tofu_exe(const std::filesystem::path& data_dir,
                                                        std::string_view version);

// The installed versions (a folder holding a regular file "tofu"), newest first: the part before
// the first "-" compared number by number, a release above its pre-releases, ties in listing order.
std::vector<std::string> installed_tofu_versions(const std::filesystem::path& data_dir);

enum class BinarySource { managed, path };

struct ResolvedTofu {
    std::filesystem::path path;
    std::optional<std::string> version;
    BinarySource source = BinarySource::managed;
};

// "tofu", else "terraform", on PATH, with the version from the last word of the first line of its
// "version" output (leading "v" removed).
boost::asio::awaitable<std::optional<ResolvedTofu>> probe_tofu_cli(const ToolEnvironment& env);

// The newest installed version, else what the PATH probe finds, else nothing.
boost::asio::awaitable<std::optional<ResolvedTofu>> resolve_tofu_binary(const std::filesystem::path& data_dir,
                                                                        const ToolEnvironment& env);

}  // namespace quorv::toolchain
