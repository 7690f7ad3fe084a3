// Start-up step: the vault store reaches remote vaults through the cloud database client.
#pragma once

#include <filesystem>
#include <optional>

#include "state/app_state.hpp"

namespace quorv::app {

// Installs the client as the vault store's remote connector, trusting the certificates of
// `test_ca` (a PEM file) beside the built-in roots when given; an unreadable file is logged and
// left out. Runs before anything else holds the vault lock.
void install_cloud_client(state::AppState& state, const std::optional<std::filesystem::path>& test_ca);

}  // namespace quorv::app
