/*
 * Offers the vault key and SSH passphrase operations on top of a general platform key store. They
 * all pass through the read, write and delete entry functions, which first make sure of the shared
 * one-time set-up and then turn the store's failures into the identity's errors. Vault keys are
 * stored as base64 text, passphrases as their own bytes.
 */
#include "identity/keychain.hpp"

#include "crypto/encoding.hpp"
#include "identity/errors.hpp"

namespace quorv::identity {

using Kind = platform::KeyStoreError::Kind;

Keychain::Keychain(std::shared_ptr<platform::KeyStore> store) : store_(std::move(store)) {}

Status Keychain::ready() {
    // Threads that arrive together wait here for one set-up. Afterwards setup_failure_ is only
    // read, so it needs no lock.
    std::call_once(setup_once_, [&] {
        // A null store is recorded as a failed set-up. Since the entry functions stop when ready()
        // fails, they never reach store_ while it is null.
        setup_failure_ = store_ ? store_->setup() : std::optional<std::string>("no key store in this build");
    });
    if (setup_failure_) return errors::no_keychain(*setup_failure_);
    return ok_status();
}

Result<crypto::SecretBytes> Keychain::read_entry(std::string_view service, std::string_view account) {
    QUORV_CHECK(ready());
    crypto::SecretBytes secret;
    if (auto failed = store_->read(service, account, secret)) {
        switch (failed->kind) {
            // A store can become unavailable after a good set-up; it then gives the same error as
            // a failed set-up, distinct from a store that works but has no such entry.
            case Kind::unavailable:
                return errors::no_keychain(failed->detail);
            case Kind::no_entry:
                return errors::keychain_key_missing();
            case Kind::refused:
            case Kind::failed:
                return errors::keychain(failed->detail);
        }
    }
    return secret;
}

Status Keychain::write_entry(std::string_view service, std::string_view account,
                             std::span<const std::uint8_t> secret) {
    QUORV_CHECK(ready());
    if (auto failed = store_->write(service, account, secret)) return errors::keychain(failed->detail);
    return ok_status();
}

Status Keychain::delete_entry(std::string_view service, std::string_view account) {
    QUORV_CHECK(ready());
    if (auto failed = store_->remove(service, account); failed && failed->kind != Kind::no_entry)
        return errors::keychain(failed->detail);
    return ok_status();
}

Result<crypto::SecretBytes> Keychain::get_vault_key(std::string_view user_id) {
    QUORV_TRY(crypto::SecretBytes text, read_entry(kVaultKeyService, user_id));
    // Only the encoding is checked here, so a caller that needs a 32-byte key has to check the
    // length itself.
    auto key = crypto::base64_decode_secret(text.view());
    if (!key) return errors::serialization(key.message());
    return std::move(*key);
}

Status Keychain::set_vault_key(std::string_view user_id, std::span<const std::uint8_t> key) {
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, hence
    // 44 characters.
    crypto::SecretBytes text = crypto::base64_encode_secret(key);
    return write_entry(kVaultKeyService, user_id, text.span());
}

Status Keychain::delete_vault_key(std::string_view user_id) {
    return delete_entry(kVaultKeyService, user_id);
}

std::optional<std::string> Keychain::ssh_passphrase(std::string_view account) {
    auto text = read_entry(kSshPassphraseService, account);
    if (!text) return std::nullopt;
    return std::string(text->view());
}

Status Keychain::save_ssh_passphrase(std::string_view account, std::string_view passphrase) {
    return write_entry(
        kSshPassphraseService, account,
        std::span(reinterpret_cast<const std::uint8_t*>(passphrase.data()), passphrase.size()));
}

}  // namespace quorv::identity
