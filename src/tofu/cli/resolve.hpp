// Which OpenTofu executable a project runs: its pinned version when installed (or when the PATH
// executable reports exactly that version), never another; without a pin the newest installed
// version, then "tofu" or "terraform" on PATH. Everything is read afresh on each call.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/traits.hpp"
#include "toolchain/tofu_binary.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::tofu {

enum class BinarySource { managed, path };
BOOST_DESCRIBE_ENUM(BinarySource, managed, path)

struct ResolvedBinary {
    std::filesystem::path path;
    std::optional<std::string> version;
    BinarySource source = BinarySource::managed;
    bool operator==(const ResolvedBinary&) const = default;
};
BOOST_DESCRIBE_STRUCT(ResolvedBinary, (), (path, version, source))

struct ToolchainStatus {
    std::optional<ResolvedBinary> resolved;
    std::vector<std::string> installed;
    std::optional<std::string> pinned;
    std::optional<std::string> pinSource;
    bool pathAvailable = false;
    bool operator==(const ToolchainStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(ToolchainStatus, (), (resolved, installed, pinned, pinSource, pathAvailable))

namespace resolution {
struct Found {
    ResolvedBinary binary;
};
struct PinnedMissing {
    std::string version;
};
struct NotFound {};
}  // namespace resolution
using TofuResolution = std::variant<resolution::Found, resolution::PinnedMissing, resolution::NotFound>;

ResolvedBinary resolved_binary(const toolchain::ResolvedTofu& found);

boost::asio::awaitable<TofuResolution> resolve_tofu_binary(
    const std::filesystem::path& data_dir, const toolchain::ToolEnvironment& env,
    const std::optional<std::filesystem::path>& project_dir);

boost::asio::awaitable<ToolchainStatus> binary_status(
    const std::filesystem::path& data_dir, const toolchain::ToolEnvironment& env,
    const std::optional<std::filesystem::path>& project_dir);

}  // namespace quorv::tofu
