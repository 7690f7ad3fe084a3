/*
 * Gives the state's vault a random user id and two random 32-byte keys, then prepares its vaults,
 * blocking the caller until the coroutine has finished.
 */
#include "support/unlocked_vault.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "crypto/random.hpp"
#include "crypto/shield.hpp"
#include "identity/vault_state.hpp"

namespace quorv::test {

void unlock_with_random_keys(state::AppState& state, runtime::Runtime& rt) {
    // The lambda is a temporary whose capture the coroutine uses; it lives until the end of this
    // statement, and `block_on` waits within it.
    rt.block_on([&state]() -> boost::asio::awaitable<void> {
        // Held to the end of the coroutine, so others taking this lock never see the id set
        // without the keys.
        auto vault = co_await state.vault_lock->lock();
        std::array<std::uint8_t, 32> kek{};
        std::array<std::uint8_t, 32> secret{};
        crypto::fill_random(kek);
        crypto::fill_random(secret);
        vault->manager.set_user_uuid(crypto::random_uuid_v4());
        vault->manager.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                                         crypto::Shielded::from_key_bytes(secret));
        Status prepared = co_await vault->manager.prepare_vaults();
        EXPECT_TRUE(prepared.ok()) << (prepared.ok() ? "" : prepared.message());
    }());
}

}  // namespace quorv::test
