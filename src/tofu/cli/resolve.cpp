/*
 * Decides which OpenTofu executable a project runs and reports the state of the toolchain.
 * resolve_tofu_binary lets a version pin rule alone: once a pin is read, the code ends in that
 * version or in PinnedMissing, and the general search is reached only without a pin. binary_status
 * runs the same decision and adds what is installed and on PATH.
 */
#include "tofu/cli/resolve.hpp"

#include <system_error>

#include "tofu/cli/pins.hpp"

namespace quorv::tofu {

namespace fs = std::filesystem;
namespace asio = boost::asio;

// Every source other than managed becomes BinarySource::path.
ResolvedBinary resolved_binary(const toolchain::ResolvedTofu& found) {
    return {found.path, found.version,
            found.source == toolchain::BinarySource::managed ? BinarySource::managed : BinarySource::path};
}

// The parameters are references and the coroutine starts only when awaited, so the arguments must
// live until it finishes.
asio::awaitable<TofuResolution> resolve_tofu_binary(const fs::path& data_dir,
                                                    const toolchain::ToolEnvironment& env,
                                                    const std::optional<fs::path>& project_dir) {
    std::optional<VersionPin> pin;
    if (project_dir) pin = read_version_pin(*project_dir);
    if (pin) {
        const auto exe = toolchain::installed_tofu_exe(data_dir, pin->version);
        std::error_code ec;
        // With the error code, a file system failure counts as "not installed" instead of
        // throwing, and the PATH probe follows.
        if (exe && fs::is_regular_file(*exe, ec))
            co_return resolution::Found{{*exe, pin->version, BinarySource::managed}};
        std::optional<toolchain::ResolvedTofu> probed = co_await toolchain::probe_tofu_cli(env);
        if (probed && probed->version == pin->version) co_return resolution::Found{resolved_binary(*probed)};
        co_return resolution::PinnedMissing{pin->version};
    }
    std::optional<toolchain::ResolvedTofu> found = co_await toolchain::resolve_tofu_binary(data_dir, env);
    if (found) co_return resolution::Found{resolved_binary(*found)};
    co_return resolution::NotFound{};
}

asio::awaitable<ToolchainStatus> binary_status(const fs::path& data_dir,
                                               const toolchain::ToolEnvironment& env,
                                               const std::optional<fs::path>& project_dir) {
    ToolchainStatus status;
    if (project_dir) {
        if (auto pin = read_version_pin(*project_dir)) {
            status.pinned = pin->version;
            status.pinSource = pin->source;
        }
    }
    TofuResolution resolved = co_await resolve_tofu_binary(data_dir, env, project_dir);
    if (auto* found = std::get_if<resolution::Found>(&resolved)) status.resolved = found->binary;
    status.installed = toolchain::installed_tofu_versions(data_dir);
    // Probed separately, because the resolution can end at an installed version without looking at
    // PATH.
    std::optional<toolchain::ResolvedTofu> probed = co_await toolchain::probe_tofu_cli(env);
    status.pathAvailable = probed.has_value();
    co_return status;
}

}  // namespace quorv::tofu
