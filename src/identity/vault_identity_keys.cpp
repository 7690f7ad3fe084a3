// The key store copy of the vault key, the consistency check of a key from elsewhere, automatic
// unlock and resume.
#include "crypto/encoding.hpp"
#include "identity/errors.hpp"
#include "identity/log_targets.hpp"
#include "identity/unlock_file.hpp"
#include "identity/vault_identity.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"

namespace quorv::identity {

namespace asio = boost::asio;

asio::awaitable<std::optional<Unlockers>> VaultIdentity::load_unlockers_for_identity() {
    const std::filesystem::path dir = data_dir();
    co_return co_await runtime::run_blocking([&] { return identity::load_unlockers_for_identity(dir); });
}

asio::awaitable<void> VaultIdentity::store_vault_key_in_keychain(std::string user_id,
                                                                 crypto::SecretBytes secret_key) {
    if (co_await load_unlockers_for_identity()) {
        QLOG_DEBUG(kManagerLog, "Device unlock is on; not putting the vault key in the keychain");
        co_return;
    }
    Status stored =
        co_await runtime::run_blocking([&] { return keychain_->set_vault_key(user_id, secret_key.span()); });
    if (!stored)
        QLOG_ERROR(kManagerLog,
                   "Could not store the vault key in the OS keychain: {}. Auto-unlock will not work on the "
                   "next launch.",
                   stored.message());
}

asio::awaitable<void> VaultIdentity::put_new_identity_key(const std::string& user_id,
                                                          std::span<const std::uint8_t> key) {
    Status stored = co_await runtime::run_blocking([&] { return keychain_->set_vault_key(user_id, key); });
    if (!stored)
        QLOG_ERROR(kManagerLog,
                   "Could not store the vault key in the OS keychain: {}. Auto-unlock will not work on the "
                   "next launch; your password is the only way back in.",
                   stored.message());
}

asio::awaitable<Result<bool>> VaultIdentity::check_key_matches_identity(StoredIdentity record,
                                                                        std::span<const std::uint8_t> key) {
    if (key.size() != kSecretKeySize) co_return errors::invalid_key_length(kSecretKeySize, key.size());
    const auto computed = crypto::x25519_public_key(std::span<const std::uint8_t, 32>(key.data(), 32));
    // A stored public key that cannot be read proves nothing: the key is refused rather than
    // taken on trust.
    auto stored = crypto::base64_decode(record.public_key);
    if (!stored || stored->size() != computed.size())
        co_return errors::keychain(
            "The identity file's public key cannot be read, so the key cannot be checked");
    if (!crypto::constant_time_equal(*stored, computed))
        co_return errors::keychain("The stored key does not belong to this vault identity");
    QUORV_CO_TRY(std::vector<std::uint8_t> salt, decode_salt(record.salt));
    co_return co_await install_unlocked_identity(std::move(record),
                                                 crypto::SecretBytes::copy_of(key, crypto::MemoryLock::yes),
                                                 std::move(salt), false);
}

asio::awaitable<Result<bool>> VaultIdentity::auto_unlock() {
    if (locked_by_user_) co_return false;
    if (co_await load_unlockers_for_identity()) co_return false;
    QUORV_CO_TRY(StoredIdentity record, co_await load_identity());
    const std::string user_id = record.user_uuid;
    Result<crypto::SecretBytes> copy =
        co_await runtime::run_blocking([&] { return keychain_->get_vault_key(user_id); });
    if (copy) {
        Result<bool> checked = co_await check_key_matches_identity(std::move(record), copy->span());
        copy->wipe();
        co_return checked;
    }
    if (!errors::is_keychain_gone(copy.error())) co_return std::move(copy).error();
    const Error saved = std::move(copy).error();
    Result<bool> opened = co_await open_with_password("");
    if (opened && *opened) {
        QLOG_WARN(
            kManagerLog,
            "auto_unlock: the vault key was missing from the OS keychain ({}); opened with the identity's "
            "stored key and put it back",
            saved.message);
        co_return true;
    }
    co_return saved;
}

asio::awaitable<Result<bool>> VaultIdentity::resume() {
    if (co_await has_master_password()) co_return false;
    locked_by_user_ = false;
    QUORV_CO_TRY(bool unlocked, co_await auto_unlock());
    if (!unlocked) locked_by_user_ = true;
    co_return unlocked;
}

}  // namespace quorv::identity
