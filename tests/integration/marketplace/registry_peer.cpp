/*
 * Ties the registry site to its peer script and looks up the built test archives once per process.
 */
#include "registry_peer.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

namespace quorv::plugin::testing {

RegistryPeer::RegistryPeer(std::filesystem::path work)
    : RegistrySite(QUORV_PLUGIN_REGISTRY_PEER, std::move(work)) {}

const std::filesystem::path& test_archives() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made = QUORV_PLUGIN_ARCHIVES;
        std::error_code ignored;
        // good.zip stands for the whole set; a failed lookup counts as absent.
        return std::filesystem::exists(made / "good.zip", ignored) ? made : std::filesystem::path();
    }();
    return folder;
}

}  // namespace quorv::plugin::testing
