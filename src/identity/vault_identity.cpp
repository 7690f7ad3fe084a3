// The identity file operations, creation, the password unlock and the steps every unlock ends with.
#include "identity/vault_identity.hpp"

#include <algorithm>
#include <chrono>

#include "core/wipe.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "identity/errors.hpp"
#include "identity/identity_file.hpp"
#include "identity/log_targets.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "vault/errors.hpp"
#include "vault/personal_sync.hpp"

namespace quorv::identity {

namespace asio = boost::asio;

// The manager keeps a callback that holds this object's address. The object must therefore stay
// where it is, and the manager, held by reference, must outlive it.
VaultIdentity::VaultIdentity(vault::VaultManager& manager, std::shared_ptr<Keychain> keychain,
                             IdentityOptions options)
    : manager_(manager), keychain_(std::move(keychain)), options_(std::move(options)) {
    manager_.set_identity_saver([this](const vault::VaultManager&) { return save_identity(); });
}

VaultIdentity::~VaultIdentity() {
    // Drops the callback before the pointer inside it dangles.
    manager_.set_identity_saver({});
}

// Whole seconds since the epoch, cut off rather than rounded: 1.9 s gives 1. A clock set before
// 1970 gives 0, never a negative time.
std::int64_t VaultIdentity::now_seconds() const {
    const auto since = options_.clock->system_now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

void VaultIdentity::forget_password_manager() {
    if (options_.forget_password_manager_state) options_.forget_password_manager_state();
}

namespace {

// One master-password key derivation, told to `told` first (tests count them).
Result<crypto::Shielded> derive_told(std::string_view password, std::span<const std::uint8_t> salt,
                                     const crypto::Argon2idParams& kdf, const std::function<void()>& told) {
    if (told) told();
    QLOG_DEBUG(kManagerLog, "Deriving a master-password key");
    Result<crypto::Shielded> key = derive_password_key(password, salt, kdf);
    QLOG_DEBUG(kManagerLog, "Master-password key derived");
    return key;
}

}  // namespace

// Goes through the free function derive_told so that the start-up job, which must not touch this
// object, derives in the same way.
Result<crypto::Shielded> VaultIdentity::derive_password(std::string_view password,
                                                        std::span<const std::uint8_t> salt) {
    return derive_told(password, salt, options_.kdf, options_.on_password_key_derivation);
}

// The returned function keeps a view of the password and a reference to `derived`, so the caller
// must hold both until its last call. The pointer it yields leads into `derived`, or into the kept
// key when the password is empty; in that case `derived` stays without a value.
PasswordKeySource VaultIdentity::password_key(std::string_view password,
                                              std::optional<crypto::Shielded>& derived) {
    return [this, password, &derived](std::span<const std::uint8_t> salt) -> Result<const crypto::Shielded*> {
        if (password.empty())
            return empty_password_key_->key_for(salt, [this](std::span<const std::uint8_t> kept_salt) {
                return derive_password("", kept_salt);
            });
        QUORV_TRY(crypto::Shielded key, derive_password(password, salt));
        // Stored in the caller's optional so that the pointer outlives this call. Calling again
        // with another salt replaces the key it points to.
        return &derived.emplace(std::move(key));
    };
}

void VaultIdentity::derive_empty_password_key_ahead(runtime::Runtime& runtime) {
    // The job can still be running when this object is gone. It captures copies and a shared_ptr
    // to the kept key, and never `this`.
    runtime.post_blocking(
        runtime::BlockingJob([dir = data_dir(), kept = empty_password_key_, kdf = options_.kdf,
                              told = options_.on_password_key_derivation] {
            kept->derive_ahead(
                [&dir]() -> std::optional<std::vector<std::uint8_t>> {
                    auto record = read_identity_file(dir);
                    // Without a sealed pair there is nothing the empty password could open, so the
                    // costly derivation is skipped. An imported identity has such a file until a
                    // password is set.
                    if (!record || record->encrypted_key.empty() || record->nonce.empty())
                        return std::nullopt;
                    auto salt = decode_salt(record->salt);
                    if (!salt) return std::nullopt;
                    return std::move(*salt);
                },
                [&](std::span<const std::uint8_t> salt) { return derive_told("", salt, kdf, told); });
        }));
}

void VaultIdentity::forget_empty_password_key() {
    empty_password_key_->forget();
}

// ---- identity file -----------------------------------------------------------------------------

bool VaultIdentity::identity_exists() const {
    return identity_file_exists(data_dir());
}

asio::awaitable<Result<StoredIdentity>> VaultIdentity::load_identity() {
    if (!identity_exists()) co_return errors::identity_not_initialized();
    const std::filesystem::path dir = data_dir();
    // The job may refer to `dir` because this coroutine's frame keeps it alive until the awaited
    // work ends.
    co_return co_await runtime::run_blocking([&] { return read_identity_file(dir); });
}

asio::awaitable<bool> VaultIdentity::has_master_password() {
    const std::filesystem::path dir = data_dir();
    co_return co_await runtime::run_blocking([&] {
        auto record = read_identity_file(dir);
        if (!record || record->encrypted_key.empty() || record->nonce.empty()) return false;
        std::optional<crypto::Shielded> derived;
        // The question is answered by trying the empty password: a stored pair that it fails to
        // open counts as having a master password.
        return !check_master_password(*record, password_key("", derived));
    });
}

asio::awaitable<Status> VaultIdentity::write_identity_file(std::vector<std::uint8_t> salt,
                                                           std::optional<SealedKey> pair) {
    // The public key and the user id are tested along with the lock because both are dereferenced
    // below.
    if (!unlocked() || !public_key_ || !manager_.user_uuid()) co_return errors::locked();
    StoredIdentity record;
    // The pair has three sources. change_password and init_identity hand in a new one,
    // save_identity hands in none and the stored one is carried over, and import_identity hands in
    // none while no file exists, which leaves both fields empty.
    if (pair) {
        record.encrypted_key = std::move(pair->encrypted_key);
        record.nonce = std::move(pair->nonce);
    } else if (identity_exists()) {
        // A stored file that cannot be read ends the write here, so its sealed key is not replaced
        // by an empty one.
        QUORV_CO_TRY(StoredIdentity stored, co_await load_identity());
        record.encrypted_key = std::move(stored.encrypted_key);
        record.nonce = std::move(stored.nonce);
    }
    record.user_uuid = *manager_.user_uuid();
    // The salt goes into the vault KEK as well as the password key. For an existing identity the
    // caller must pass the stored salt, or the KEK derived at the next unlock would differ from
    // the one in use.
    record.salt = crypto::base64_encode(salt);
    record.public_key = crypto::base64_encode(*public_key_);
    record.personal_sync_url = manager_.personal_sync_url();
    record.personal_sync_token = manager_.personal_sync_token();
    record.internal_vault_ids = manager_.internal_vault_ids();
    record.user_vaults = manager_.user_vaults();
    const std::filesystem::path dir = data_dir();
    co_return co_await runtime::run_blocking([&] { return write_identity_file_record(dir, record); });
}

// The manager's saves arrive here through the callback set in the constructor. The file is read
// for its salt, and write_identity_file reads it again for the sealed pair.
asio::awaitable<Status> VaultIdentity::save_identity() {
    if (!identity_exists()) co_return ok_status();
    QUORV_CO_TRY(StoredIdentity stored, co_await load_identity());
    auto salt = crypto::base64_decode(stored.salt);
    if (!salt) co_return errors::serialization(salt.message());
    // A salt that decodes to another length leaves the file untouched and counts as success, while
    // text that is not base64 is an error.
    if (salt->size() != kSaltSize) co_return ok_status();
    co_return co_await write_identity_file(std::move(*salt), std::nullopt);
}

// ---- creation ----------------------------------------------------------------------------------

asio::awaitable<Result<std::string>> VaultIdentity::create_identity(std::string password) {
    const WipeOnExit wipe_password(password);
    forget_password_manager();
    co_return co_await init_identity(std::move(password));
}

// The order of steps matters. Keys, user id and public key are put in memory first, because
// write_identity_file takes them from there and refuses while locked.
asio::awaitable<Result<std::string>> VaultIdentity::init_identity(std::string password) {
    const WipeOnExit wipe_password(password);
    if (identity_exists()) co_return errors::identity_exists();
    QLOG_INFO(kManagerLog, "init_identity: starting");
    crypto::X25519KeyPair pair = crypto::x25519_generate();
    const std::string user_id = crypto::random_uuid_v4();
    const std::vector<std::uint8_t> salt = crypto::random_bytes(kSaltSize);

    // The KEK comes from the secret key and the salt, not from the password. A password change
    // therefore only reseals the secret key, and the vaults' own keys stay as they are.
    QUORV_CO_TRY(crypto::Shielded kek, derive_vault_kek(pair.secret_key.span(), salt));
    manager_.set_identity_keys(std::move(kek), crypto::Shielded::from_key_bytes(pair.secret_key.span()));
    manager_.set_user_uuid(user_id);
    public_key_ = pair.public_key;

    co_await put_new_identity_key(user_id, pair.secret_key.span());

    Result<SealedKey> sealed = co_await runtime::run_blocking([&]() -> Result<SealedKey> {
        QUORV_TRY(crypto::Shielded password_key, derive_password(password, salt));
        return encrypt_identity_key(password_key, pair.secret_key.span());
    });
    if (!sealed) co_return std::move(sealed).error();
    QUORV_CO_CHECK(co_await write_identity_file(salt, std::move(*sealed)));
    QLOG_INFO(kManagerLog, "init_identity: saved identity file");
    // Comes after the file is written: save_identity does nothing without a file, so a save
    // requested while the vaults are being made would otherwise be lost.
    QUORV_CO_CHECK(co_await manager_.ensure_internal_vaults());
    co_await manager_.unlock_open_vaults();
    QLOG_INFO(kManagerLog, "init_identity: created internal vaults");
    QLOG_INFO(kManagerLog, "init_identity: complete");
    co_return user_id;
}

// ---- password unlock ---------------------------------------------------------------------------

asio::awaitable<Result<bool>> VaultIdentity::unlock_with_password(std::string password) {
    const WipeOnExit wipe_password(password);
    Result<bool> opened = co_await open_with_password(std::move(password));
    // Lifted only on success; a wrong password leaves the user's lock in place. open_with_password
    // does not touch the flag.
    if (opened && *opened) locked_by_user_ = false;
    co_return opened;
}

asio::awaitable<Result<bool>> VaultIdentity::open_with_password(std::string password) {
    const WipeOnExit wipe_password(password);
    QUORV_CO_TRY(StoredIdentity record, co_await load_identity());
    // Declared out here because the opening step works with a pointer into it.
    std::optional<crypto::Shielded> derived;
    Result<OpenedKey> opened = co_await runtime::run_blocking(
        [&] { return open_stored_key(record, password_key(password, derived)); });
    if (!opened) co_return std::move(opened).error();
    co_return co_await install_unlocked_identity(std::move(record), std::move(opened->secret_key),
                                                 std::move(opened->salt), true);
}

// The common end of the unlocks. `secret_key` must hold at least 32 bytes, since a fixed span of
// 32 is taken from it, and `salt` must be the one stored in the file.
asio::awaitable<Result<bool>> VaultIdentity::install_unlocked_identity(StoredIdentity record,
                                                                       crypto::SecretBytes secret_key,
                                                                       std::vector<std::uint8_t> salt,
                                                                       bool keychain_step) {
    // Another identity's (or the same one's earlier) password-manager passphrases and questions end here.
    forget_password_manager();
    // Derived before anything is installed, so a failure here leaves the manager's keys and user
    // id as they were.
    QUORV_CO_TRY(crypto::Shielded kek, derive_vault_kek(secret_key.span(), salt));
    // Computed from the secret key instead of read from the record, so the pair in memory belongs
    // together whatever the file says.
    const auto public_key =
        crypto::x25519_public_key(std::span<const std::uint8_t, 32>(secret_key.data(), 32));
    manager_.set_identity_keys(std::move(kek), crypto::Shielded::from_key_bytes(secret_key.span()));
    manager_.set_user_uuid(record.user_uuid);
    public_key_ = public_key;
    if (keychain_step) co_await store_vault_key_in_keychain(record.user_uuid, std::move(secret_key));
    // Wipes the key unless the keychain step took it (a moved-from SecretBytes is empty).
    secret_key.wipe();  // NOLINT(bugprone-use-after-move)
    // Restored before the internal vaults are ensured. write_identity_file takes these settings
    // and lists from the manager, so a save in between would otherwise write the file without
    // them.
    manager_.set_personal_sync(std::move(record.personal_sync_url), std::move(record.personal_sync_token));
    manager_.restore_stored_vaults(std::move(record.user_vaults), std::move(record.internal_vault_ids));
    if (Status internal = co_await manager_.ensure_internal_vaults(); !internal) {
        // An identity file that contradicts its own keys is locked out again at once, so that nothing
        // of this run writes over it.
        if (vault::errors::is(internal.error(), vault::errors::Code::damaged_identity)) manager_.lock();
        co_return std::move(internal).error();
    }
    co_await manager_.unlock_open_vaults();
    // A first copy into the personal cloud vault that did not finish is taken up again here.
    co_await vault::resume_pending_personal_sync(manager_);
    // Returns no status: a user vault that cannot be reopened is logged and does not fail the
    // unlock.
    co_await reopen_user_vaults();
    co_return true;
}

asio::awaitable<void> VaultIdentity::reopen_user_vaults() {
    // A copy, since the loop suspends at each vault and the manager's list may change meanwhile.
    const std::vector<vault::StoredVaultRef> refs = manager_.user_vaults();
    for (const vault::StoredVaultRef& ref : refs) {
        // Locking leaves vaults open, so after a relock they need only their keys, which
        // unlock_open_vaults sees to.
        if (manager_.is_open(ref.id)) continue;
        QLOG_INFO(kManagerLog, "Reopening user vault: {} ({})", ref.name, ref.id);
        // Both address and token are needed. With only one of them, neither is passed on.
        const bool remote = ref.sync_url && ref.sync_token;
        // Named before the wait: GCC 12 destroys the temporaries of a conditional expression inside
        // a co_await expression twice (a double free of a cloud vault's address and token).
        std::optional<std::string> url = remote ? ref.sync_url : std::nullopt;
        std::optional<std::string> token = remote ? ref.sync_token : std::nullopt;
        auto opened = co_await manager_.open_vault_databases(ref.id, std::move(url), std::move(token));
        if (!opened) {
            QLOG_WARN(kManagerLog, "Failed to reopen user vault {}: {}", ref.name, opened.message());
            // Hands the error to the manager under the vault's id and goes on with the next vault.
            // The log line above comes first because the error is moved away here.
            manager_.note_unopened(ref.id, std::move(opened).error());
            continue;
        }
        if (Status unwrapped = co_await manager_.unwrap_master_dek(ref.id); unwrapped)
            QLOG_INFO(kManagerLog, "User vault {} reopened and unlocked", ref.name);
        else
            QLOG_WARN(kManagerLog, "Failed to unlock user vault {}: {}", ref.name, unwrapped.message());
    }
    co_await manager_.unlock_open_vaults();
}

void VaultIdentity::lock() {
    // public_key_ is left alone, and the flag keeps auto_unlock from opening the vault again until
    // an unlock by the user clears it.
    manager_.lock();
    locked_by_user_ = true;
}

void VaultIdentity::forget_identity() {
    forget_password_manager();
    forget_empty_password_key();
    manager_.reset();
    // The manager's reset does not cover this list, so it is emptied separately.
    manager_.forget_user_vaults();
    public_key_.reset();
}

}  // namespace quorv::identity
