/*
 * Drives a real vault for the tests by running short coroutines to their end on the given runtime.
 * Each change to the manager made here is done while holding the vault lock. Unlocking comes
 * before storing, since it prepares the internal vault that the keys go into.
 */
#include "vault_keys.hpp"

#include <gtest/gtest.h>

#include "identity/vault_state.hpp"
#include "support/unlocked_vault.hpp"
#include "vault/category.hpp"

namespace quorv::ssh::flow::test {

namespace asio = boost::asio;

// `home_` is declared before `state_`, so the data directory exists by the time the state is
// created from it.
VaultKeys::VaultKeys(runtime::Runtime& rt) : rt_(rt), state_(state::AppState::create(home_.data_dir())) {}

void VaultKeys::unlock() {
    ::quorv::test::unlock_with_random_keys(*state_, rt_);
}

void VaultKeys::lock() {
    rt_.block_on([this]() -> asio::awaitable<void> {
        auto slot = co_await state_->vault_lock->lock();
        slot->manager.lock();
    }());
}

void VaultKeys::store(const std::string& id, const StoredSshKey& key) {
    store_payload(id, encode_stored_ssh_key(key));
}

void VaultKeys::store_payload(const std::string& id, const std::string& payload) {
    rt_.block_on([&]() -> asio::awaitable<void> {
        auto slot = co_await state_->vault_lock->lock();
        // `at` throws when the vault has no entry, as after `forget_keys_vault`.
        auto vault_id = slot->manager.internal_vault_ids().at(std::string(kSshKeysVault));
        auto category = vault::SecretCategory::parse("ssh_key");
        EXPECT_TRUE(category.ok());
        Status put = co_await slot->manager.put_secret(vault_id, id, "key " + id, *category,
                                                       crypto::SecretBytes::copy_of(payload));
        EXPECT_TRUE(put.ok()) << (put.ok() ? "" : put.message());
    }());
}

void VaultKeys::forget_keys_vault() {
    rt_.block_on([this]() -> asio::awaitable<void> {
        auto slot = co_await state_->vault_lock->lock();
        // This is a copy: the erased entry takes effect only through `restore_stored_vaults`,
        // which is handed the user vaults unchanged.
        auto ids = slot->manager.internal_vault_ids();
        ids.erase(std::string(kSshKeysVault));
        slot->manager.restore_stored_vaults(slot->manager.user_vaults(), std::move(ids));
    }());
}

}  // namespace quorv::ssh::flow::test
