// What the application state keeps behind its one vault lock: the vault store's manager, the
// identity beside it, and the platform services they use.
#pragma once

#include <filesystem>
#include <memory>

#include "identity/keychain.hpp"
#include "identity/vault_identity.hpp"
#include "platform/platform.hpp"
#include "vault/manager.hpp"

namespace quorv::identity {

struct VaultState {
    VaultState(std::filesystem::path data_dir, platform::Services services, IdentityOptions options = {})
        : manager(std::move(data_dir)),
          services(std::move(services)),
          keychain(std::make_shared<Keychain>(this->services.keystore)),
          identity(manager, keychain, std::move(options)) {}

    vault::VaultManager manager;
    platform::Services services;
    std::shared_ptr<Keychain> keychain;
    VaultIdentity identity;
};

}  // namespace quorv::identity
