// Reset, import, export and the master-password change.
#include <system_error>

#include "core/wipe.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "identity/errors.hpp"
#include "identity/identity_file.hpp"
#include "identity/log_targets.hpp"
#include "identity/vault_identity.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"

namespace quorv::identity {

namespace asio = boost::asio;

namespace {
constexpr const char* kCommandsTarget = "quorv_lib::ipc::credential_commands";

// Removes the vaults folder; what resists is logged and left.
void remove_vaults_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return;
    std::filesystem::remove_all(folder, ec);
    if (!ec) return;
    QLOG_WARN(kManagerLog, "Could not delete vaults directory (files may be locked): {}", ec.message());
    // remove_all can stop early, so each direct entry is tried once more on its own. This remove
    // takes files and empty folders only: a subfolder that still holds a locked file stays and
    // gets its own warning.
    std::error_code list_error;
    std::filesystem::directory_iterator it(folder, list_error), end;
    if (list_error) return;
    for (; it != end; it.increment(list_error)) {
        if (list_error) return;
        std::error_code remove_error;
        std::filesystem::remove(it->path(), remove_error);
        if (remove_error)
            QLOG_WARN(kManagerLog, "Could not delete {}: {}", it->path().string(), remove_error.message());
    }
}

// Whether `key` is the secret key of the identity in `record` (its public key is the file's).
bool public_key_matches(const StoredIdentity& record, std::span<const std::uint8_t> key) {
    auto stored = crypto::base64_decode(record.public_key);
    // Both lengths are checked before the fixed 32-byte span is built. A public key that does not
    // decode, or has another length, counts as no match.
    if (!stored || stored->size() != kSecretKeySize || key.size() != kSecretKeySize) return false;
    const auto computed = crypto::x25519_public_key(std::span<const std::uint8_t, 32>(key.data(), 32));
    return crypto::constant_time_equal(*stored, computed);
}
}  // namespace

// Works from the outside in: key store copies, then memory, then the identity file, then the
// vaults folder. The ids are collected first because the manager's reset clears the user id.
asio::awaitable<Status> VaultIdentity::reset() {
    forget_password_manager();
    std::vector<std::string> ids;
    // Memory and file are both asked: after a start without an unlock the id may be in the file
    // alone, and with a damaged file it may be in memory alone.
    if (manager_.user_uuid()) ids.push_back(*manager_.user_uuid());
    const std::filesystem::path dir = data_dir();
    auto stored = co_await runtime::run_blocking([&] { return read_identity_file(dir); });
    if (stored) ids.push_back(stored->user_uuid);
    for (const std::string& id : ids) {
        Status deleted = co_await runtime::run_blocking([&] { return keychain_->delete_vault_key(id); });
        // A key store that refuses does not stop the reset; the next id and the files are still
        // dealt with.
        if (!deleted)
            QLOG_WARN(kManagerLog, "Reset could not remove the vault key from the OS keychain: {}",
                      deleted.message());
    }
    // The manager's reset drops the open vaults, the name maps, the keys, the user id and the
    // personal sync settings. The user vault list goes too: its vaults are deleted below, and a
    // later identity must not try to reopen them.
    manager_.reset();
    manager_.forget_user_vaults();
    public_key_.reset();
    forget_empty_password_key();

    const std::error_code removed = co_await runtime::run_blocking([&dir] {
        std::error_code ec;
        if (identity_file_exists(dir)) std::filesystem::remove(identity_file_path(dir), ec);
        return ec;
    });
    // Ends before the vaults folder is touched, so an identity file that could not be removed
    // keeps its vaults beside it.
    if (removed) co_return errors::io(removed.message());
    co_await runtime::run_blocking([&] { remove_vaults_folder(dir / "vaults"); });
    co_return ok_status();
}

asio::awaitable<Result<std::string>> VaultIdentity::import_identity(std::string secret_key_text) {
    const WipeOnExit wipe_secret_key_text(secret_key_text);
    forget_password_manager();
    // An existing file leads to the restore path, which either unlocks that same identity or
    // refuses. Everything below runs with no identity file present.
    if (identity_exists()) co_return co_await restore_locked_identity(secret_key_text);
    auto decoded = crypto::base64_decode_secret(secret_key_text);
    if (!decoded) co_return errors::serialization(decoded.message());
    crypto::SecretBytes key = std::move(*decoded);
    // Must come before the public key is computed, which reads exactly 32 bytes from the key.
    if (key.size() != kSecretKeySize) co_return errors::invalid_key_length(kSecretKeySize, key.size());
    const auto public_key = crypto::x25519_public_key(std::span<const std::uint8_t, 32>(key.data(), 32));
    // A new id and a new salt are drawn even for a key that was in use before. The KEK depends on
    // the salt, so it differs from that key's earlier one; only restore_locked_identity keeps the
    // old id and salt.
    const std::string user_id = crypto::random_uuid_v4();
    const std::vector<std::uint8_t> salt = crypto::random_bytes(kSaltSize);
    QUORV_CO_TRY(crypto::Shielded kek, derive_vault_kek(key.span(), salt));
    manager_.set_identity_keys(std::move(kek), crypto::Shielded::from_key_bytes(key.span()));
    manager_.set_user_uuid(user_id);
    public_key_ = public_key;

    co_await put_new_identity_key(user_id, key.span());
    // The last use of the plain copy is over; the manager holds its own shielded one.
    key.wipe();
    // No pair and no file yet, so the sealed key and nonce are written empty. No password opens
    // this identity until change_password seals the key; until then has_master_password answers
    // false.
    QUORV_CO_CHECK(co_await write_identity_file(salt, std::nullopt));
    QUORV_CO_CHECK(co_await manager_.ensure_internal_vaults());
    co_await manager_.unlock_open_vaults();
    co_return user_id;
}

asio::awaitable<Result<std::string>> VaultIdentity::restore_locked_identity(
    const std::string& secret_key_text) {
    // Only a locked identity whose own key this is: anything else keeps the refusal, so an import
    // never replaces or merges identities.
    if (unlocked()) co_return errors::identity_exists();
    auto decoded = crypto::base64_decode_secret(secret_key_text);
    // Text that is not base64 or has the wrong length gets the same answer as a foreign key,
    // unlike a fresh import, which reports these separately.
    if (!decoded || decoded->size() != kSecretKeySize) co_return errors::identity_exists();
    crypto::SecretBytes key = std::move(*decoded);
    Result<StoredIdentity> record = co_await load_identity();
    if (!record || !public_key_matches(*record, key.span())) co_return errors::identity_exists();
    // Copied now because the record is moved into the next step, while the id is needed afterwards
    // for the key store and the answer.
    const std::string user_id = record->user_uuid;
    // Unlocks with the file's user id and salt, so every vault's key opens as before.
    QUORV_CO_TRY(bool unlocked_now, co_await check_key_matches_identity(std::move(*record), key.span()));
    if (!unlocked_now) co_return errors::identity_exists();
    // Bringing the backup key counts as an unlock by the user, so automatic unlock is allowed
    // again.
    locked_by_user_ = false;
    // The key store copy goes back under the same user id, so the next start unlocks by itself.
    co_await store_vault_key_in_keychain(user_id, std::move(key));
    QLOG_INFO(kManagerLog, "Restored the locked identity from its backup key");
    co_return user_id;
}

// The text is what import_identity takes back: 32 key bytes become 44 base64 characters.
Result<std::string> VaultIdentity::export_identity() const {
    const crypto::Shielded* secret = manager_.identity_secret();
    if (!unlocked() || !secret) return errors::locked();
    crypto::SecretBytes text = secret->to_base64();
    return std::string(text.view());
}

// Asks for no old password; being unlocked is the only condition. The identity's secret key stays
// the same and is sealed again under the new password's key.
asio::awaitable<Status> VaultIdentity::change_password(std::string password) {
    const WipeOnExit wipe_password(password);
    const crypto::Shielded* shielded = manager_.identity_secret();
    if (!shielded) co_return errors::locked();
    // A plain copy held by this coroutine, so the sealing on the blocking pool does not depend on
    // the manager still holding the key after a suspension.
    crypto::SecretBytes secret = shielded->copy_out();
    QUORV_CO_TRY(StoredIdentity record, co_await load_identity());
    // The stored salt is kept, since a new one would also change the vault KEK.
    QUORV_CO_TRY(std::vector<std::uint8_t> salt, decode_salt(record.salt));
    Result<SealedKey> sealed = co_await runtime::run_blocking([&]() -> Result<SealedKey> {
        QUORV_TRY(crypto::Shielded password_key, derive_password(password, salt));
        return encrypt_identity_key(password_key, secret.span());
    });
    // Wiped before the result is looked at, so a failed sealing leaves no plain copy here either.
    secret.wipe();
    // Nothing has been written yet, so after a failure the old password still opens the file.
    if (!sealed) co_return std::move(sealed).error();
    QUORV_CO_CHECK(co_await write_identity_file(std::move(salt), std::move(*sealed)));
    QLOG_INFO(kManagerLog, "change_password: identity re-encrypted with new password");
    forget_password_manager();
    co_return ok_status();
}

asio::awaitable<Status> VaultIdentity::set_master_password(std::string password) {
    const WipeOnExit wipe_password(password);
    if (identity_exists()) {
        if (!unlocked())
            co_return make_error(
                "Vault is locked. Unlock it with your current method first, then set a new password.");
        QUORV_CO_CHECK(co_await change_password(std::move(password)));
    } else {
        // Needed in this branch only: change_password forgets the password-manager state itself,
        // init_identity does not.
        forget_password_manager();
        Result<std::string> created = co_await init_identity(std::move(password));
        if (!created) co_return std::move(created).error();
    }
    // Last in both branches, because unwrapping the vault's key needs the unlocked identity that
    // either one leaves behind.
    QUORV_CO_CHECK(co_await open_credentials_vault());
    QLOG_INFO(kCommandsTarget, "Master password set, vault unlocked");
    co_return ok_status();
}

asio::awaitable<Status> VaultIdentity::open_credentials_vault() {
    const std::string name = "__credentials__";
    auto known = manager_.internal_vault_ids().find(name);
    if (known != manager_.internal_vault_ids().end()) {
        // A copy, because the iterator points into the manager's map, which may change while this
        // coroutine is suspended.
        const std::string id = known->second;
        auto opened = co_await manager_.open_vault_databases(id);
        if (!opened) co_return std::move(opened).error();
        // Opening the databases gives no access to the contents yet; the vault's key still has to
        // be unwrapped, and the outcome of that step is the answer.
        co_return co_await manager_.unwrap_master_dek(id);
    }
    auto created = co_await manager_.create_vault(name, vault::VaultType{vault::vault_type::Private{}});
    if (!created) co_return std::move(created).error();
    co_return ok_status();
}

}  // namespace quorv::identity
