// The vault identity and its unlocking, beside the vault store's manager: the identity file, the
// master password (create, unlock, change), the OS key store copy of the vault key, automatic
// unlock, reset and import, and the vault-side steps of device unlock. The unlocked state is the
// manager's: its KEK and identity secret key are set together by every unlock and cleared by
// locking; this object adds the public key and the user's own lock (`locked_by_user`).
//
// Callers hold the vault lock (the async mutex around the VaultState) for a whole operation.
// File work, key store calls and Argon2id run on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "crypto/argon2.hpp"
#include "crypto/secret_bytes.hpp"
#include "crypto/x25519.hpp"
#include "identity/empty_password_key.hpp"
#include "identity/keychain.hpp"
#include "identity/keys.hpp"
#include "identity/records.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "vault/manager.hpp"

namespace quorv::identity {

struct IdentityOptions {
    // The master-password key's cost; lowered only by tests.
    crypto::Argon2idParams kdf{};
    // Told of each master-password key derivation, on the blocking pool (tests count them).
    std::function<void()> on_password_key_derivation;
    const runtime::Clock* clock = &runtime::system_clock();
    // Forgets the password-manager state (its listing cache, the kept passphrase, open passphrase
    // questions), run where identity creation, reset and import begin.
    std::function<void()> forget_password_manager_state;
};

class VaultIdentity {
  public:
    // Takes over writing the identity file for `manager` (its save_identity goes through here).
    VaultIdentity(vault::VaultManager& manager, std::shared_ptr<Keychain> keychain,
                  IdentityOptions options = {});
    // Gives the manager its own identity-file writer back.
    ~VaultIdentity();
    VaultIdentity(const VaultIdentity&) = delete;
    VaultIdentity& operator=(const VaultIdentity&) = delete;

    // ---- state -----------------------------------------------------------------------------------
    bool unlocked() const { return manager_.unlocked(); }
    bool locked_by_user() const { return locked_by_user_; }
    void set_locked_by_user(bool locked) { locked_by_user_ = locked; }
    // Set at every unlock; kept when locking.
    const std::optional<crypto::X25519PublicKey>& public_key() const { return public_key_; }
    const std::optional<std::string>& user_uuid() const { return manager_.user_uuid(); }
    Keychain& keychain() { return *keychain_; }
    const std::filesystem::path& data_dir() const { return manager_.data_dir(); }
    std::int64_t now_seconds() const;

    // ---- identity file ---------------------------------------------------------------------------
    bool identity_exists() const;
    // "Identity not initialized", "IO error: {}", "Serialization error: {}".
    boost::asio::awaitable<Result<StoredIdentity>> load_identity();
    // False for no file, a damaged one, no sealed key, or a key sealed under the empty password.
    boost::asio::awaitable<bool> has_master_password();
    // Start-up: reads the identity file and derives the empty password's key on the blocking pool
    // of `runtime` when the file holds a sealed key, so that the first question about it (the
    // automatic unlock's fallback or "is a master password set") finds the key ready or waits only
    // for the rest of that one derivation. Needs no vault lock: the job keeps copies of what it
    // uses, and the kept key has a lock of its own.
    void derive_empty_password_key_ahead(runtime::Runtime& runtime);
    // Writes the file from memory with `salt` and `pair` (none: the stored pair is carried over).
    // "Vault is locked" first.
    boost::asio::awaitable<Status> write_identity_file(std::vector<std::uint8_t> salt,
                                                       std::optional<SealedKey> pair);
    // Rewrites the file's mirrored state from memory; nothing without a file or a 32-byte salt.
    boost::asio::awaitable<Status> save_identity();

    // ---- creation, unlock, lock ------------------------------------------------------------------
    // The new user id. "Identity already exists", and the failures of the steps.
    boost::asio::awaitable<Result<std::string>> init_identity(std::string password);
    // The front end's creation: forgets the password-manager state first.
    boost::asio::awaitable<Result<std::string>> create_identity(std::string password);
    // True, and the user's lock is lifted.
    boost::asio::awaitable<Result<bool>> unlock_with_password(std::string password);
    boost::asio::awaitable<Result<bool>> open_with_password(std::string password);
    boost::asio::awaitable<Result<bool>> install_unlocked_identity(StoredIdentity record,
                                                                   crypto::SecretBytes secret_key,
                                                                   std::vector<std::uint8_t> salt,
                                                                   bool keychain_step);
    boost::asio::awaitable<void> reopen_user_vaults();
    // Wipes the keys (vaults stay open) and sets the user's lock.
    void lock();
    // Forgets the identity held in memory before its files are replaced (the backup import): the
    // password-manager state, every key, the open vaults, the name maps, the user id, the sync
    // settings, the user vault list and the public key. Nothing on disk changes.
    void forget_identity();

    // ---- key store copy --------------------------------------------------------------------------
    // Puts the key into the key store unless device unlock is on; failures are logged.
    boost::asio::awaitable<void> store_vault_key_in_keychain(std::string user_id,
                                                             crypto::SecretBytes secret_key);
    // Proves `key` belongs to the identity of `record`, then unlocks with it.
    boost::asio::awaitable<Result<bool>> check_key_matches_identity(StoredIdentity record,
                                                                    std::span<const std::uint8_t> key);
    // Through the key store copy, or the identity's own key under the empty password when the
    // copy is gone. False when the user locked the vault or device unlock is on.
    boost::asio::awaitable<Result<bool>> auto_unlock();
    // The resume of a locked vault for an identity without a master password.
    boost::asio::awaitable<Result<bool>> resume();

    // ---- reset, import, export, password change --------------------------------------------------
    // Deletes the key store copies, the identity file and the vaults folder. "IO error: {}" only.
    boost::asio::awaitable<Status> reset();
    // A new identity around an exported secret key; the new user id. While a locked identity file
    // exists, its own backup key (the file's public key matches) unlocks it instead, keeping its
    // user id and salt, and the user id is the answer; any other key, and an empty or damaged
    // file, get "Identity already exists".
    boost::asio::awaitable<Result<std::string>> import_identity(std::string secret_key_text);
    // The base64 of the unlocked secret key. "Vault is locked".
    Result<std::string> export_identity() const;
    boost::asio::awaitable<Status> change_password(std::string password);
    // Sets the master password: creates the identity when there is none, refuses while locked.
    boost::asio::awaitable<Status> set_master_password(std::string password);

    // ---- device unlock, the vault's side -----------------------------------------------------------
    boost::asio::awaitable<std::optional<Unlockers>> load_unlockers_for_identity();
    // The record to add a seal to and a plain copy of the vault key.
    boost::asio::awaitable<Result<std::pair<Unlockers, crypto::SecretBytes>>> build_seal();
    boost::asio::awaitable<Status> save_unlockers(Unlockers record);
    // The removed seal, or none when the id is not there.
    boost::asio::awaitable<Result<std::optional<Seal>>> remove_unlock_method(std::string seal_id);
    boost::asio::awaitable<Result<bool>> prove_device_unlock(crypto::SecretBytes key);

    // Makes the internal vault "__credentials__" ready: opens and unlocks it when its id is
    // known, creates it otherwise.
    boost::asio::awaitable<Status> open_credentials_vault();

  private:
    void forget_password_manager();
    // Wipes the kept empty-password key, and a derivation ahead under way keeps nothing: the
    // identity file it belongs to is being removed or replaced (reset, import).
    void forget_empty_password_key();
    // The master-password key of `password` as the key steps on the blocking pool ask for it: a
    // fresh derivation into `derived`, except that the empty password's key is kept for its salt
    // (and may have been derived ahead). Start-up asks for it twice (the automatic unlock's
    // fallback, then the lock screen's "is a master password set"), and it opens nothing the
    // identity file does not open to anyone.
    PasswordKeySource password_key(std::string_view password, std::optional<crypto::Shielded>& derived);
    Result<crypto::Shielded> derive_password(std::string_view password, std::span<const std::uint8_t> salt);
    boost::asio::awaitable<Result<std::string>> restore_locked_identity(const std::string& secret_key_text);
    // Puts the key-store copy of the vault key of a new identity; a failure is logged (the
    // password then stays the only way in) and does not stop the identity.
    boost::asio::awaitable<void> put_new_identity_key(const std::string& user_id,
                                                      std::span<const std::uint8_t> key);

    vault::VaultManager& manager_;
    std::shared_ptr<Keychain> keychain_;
    IdentityOptions options_;
    bool locked_by_user_ = false;
    std::optional<crypto::X25519PublicKey> public_key_;
    std::shared_ptr<EmptyPasswordKey> empty_password_key_ = std::make_shared<EmptyPasswordKey>();
};

}  // namespace quorv::identity
