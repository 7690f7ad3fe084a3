/*
 * Turns a login's optional key id or key path into key material. A non-empty id is looked up in
 * the vault while the slot's lock is held, and the material is built after the lock is released.
 * Without an id the vault slot is not touched, so a key file path also works while the vault is
 * locked.
 */
#include "ssh/flow/session_key.hpp"

#include <algorithm>

#include "identity/vault_state.hpp"
#include "ssh/flow/stored_key.hpp"
#include "text/utf8.hpp"
#include "vault/manager.hpp"

namespace quorv::ssh::flow {

namespace asio = boost::asio;

namespace {

void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace

asio::awaitable<Result<KeyMaterial>> load_session_key(std::optional<std::string> key_id,
                                                      std::optional<std::string> key_path, VaultSlot* vault) {
    if (key_id && !key_id->empty()) {
        if (!vault) co_return make_error(std::string(kVaultLockedForKey));
        // Declared outside the locked block so the key outlives the guard and the material is
        // built with the vault free again.
        std::optional<StoredSshKey> stored;
        {
            auto slot = co_await vault->lock();
            vault::VaultManager& manager = slot->manager;
            if (!manager.unlocked()) co_return make_error(std::string(kVaultLockedForKey));
            const auto& internal = manager.internal_vault_ids();
            auto keys_vault = internal.find(std::string(kSshKeysVault));
            if (keys_vault == internal.end()) co_return make_error(std::string(kImportedKeyMissing));
            auto read = co_await read_stored_ssh_key(manager, keys_vault->second, *key_id);
            // A secret that cannot be read and a payload that cannot be decoded both end in this
            // one message; the reason is dropped.
            if (!read) co_return make_error(std::string(kImportedKeyMissing));
            stored.emplace(std::move(*read));
        }
        KeyMaterial material;
        material.key_source = client::KeyFromText{std::move(stored->private_key)};
        if (stored->passphrase && !stored->passphrase->empty()) material.passphrase = *stored->passphrase;
        if (stored->passphrase) wipe(*stored->passphrase);
        co_return material;
    }
    KeyMaterial material;
    if (key_path) {
        // A blank path such as "   " trims to nothing and leaves key_source at its default.
        std::string_view trimmed = text::trim_white_space(*key_path);
        if (!trimmed.empty()) material.key_source = client::KeyFromFile{std::string(trimmed)};
    }
    co_return material;
}

}  // namespace quorv::ssh::flow
