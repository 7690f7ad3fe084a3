/*
 * Builds a RegistrySite from the compiled-in peer path and the work folder, passing --sample only
 * when asked.
 */
#include "registry_peer.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quorv::recipe::testing {

RegistryPeer::RegistryPeer(std::filesystem::path work, bool sample)
    : RegistrySite(QUORV_RECIPE_REGISTRY_PEER, std::move(work),
                   sample ? std::vector<std::string>{"--sample"} : std::vector<std::string>{}) {}

}  // namespace quorv::recipe::testing
