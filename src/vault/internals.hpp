// The open vaults behind the manager, for the vault store's own modules (members, sync) and their
// tests. Nothing outside src/vault includes this header (the include-layer check refuses it).
#pragma once

#include <string_view>

#include "vault/manager.hpp"

namespace quorv::vault {

struct VaultInternals {
    // The open vault; null when it is not open.
    static OpenVault* open_vault(VaultManager& manager, std::string_view vault_id) {
        return manager.open_vault(vault_id);
    }
};

}  // namespace quorv::vault
