// Test support: the application state's real vault on a temporary data directory, unlocked with a
// fresh identity, with SSH keys stored in its "__ssh_keys__" vault as the key store stores them.
#pragma once

#include <memory>
#include <string>

#include "runtime/runtime.hpp"
#include "ssh/flow/session_key.hpp"
#include "ssh/flow/stored_key.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::flow::test {

class VaultKeys {
  public:
    explicit VaultKeys(runtime::Runtime& rt);

    VaultSlot* slot() const { return state_->vault_lock.get(); }
    // Unlocks the vault with a fresh identity and prepares its internal vaults.
    void unlock();
    // Locks it again (the identity keys are wiped).
    void lock();
    // Stores `key` (its payload as the key store writes it) under `id` in "__ssh_keys__".
    void store(const std::string& id, const StoredSshKey& key);
    // Stores any payload under `id`.
    void store_payload(const std::string& id, const std::string& payload);
    // Makes this machine forget its "__ssh_keys__" vault.
    void forget_keys_vault();

  private:
    runtime::Runtime& rt_;
    quorv::test::TempHome home_;
    std::shared_ptr<state::AppState> state_;
};

}  // namespace quorv::ssh::flow::test
