// The OS key store as the vault uses it: a copy of the vault key (service "quorv-vault", account
// the user id, value the 44-character base64 of the 32 key bytes) so that a start can unlock
// without the master password, and the saved SSH key passphrases. The store is set up once,
// on first use; a failed set-up holds for the life of the object and every call then fails with
// the no-keychain sentence. All calls block.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "platform/keystore.hpp"

namespace quorv::identity {

inline constexpr std::string_view kVaultKeyService = "quorv-vault";
inline constexpr std::string_view kTouchIdService = "quorv-vault-touch-id";
inline constexpr std::string_view kSshPassphraseService = "Quorv SSH key passphrase";

class Keychain {
  public:
    explicit Keychain(std::shared_ptr<platform::KeyStore> store);

    // The entry's secret text. The no-keychain sentence when the store is not there (at set-up or
    // now), the missing-key sentence for no entry, "Keychain error: {}" otherwise.
    Result<crypto::SecretBytes> read_entry(std::string_view service, std::string_view account);
    // "Keychain error: {}" for any failure after the set-up.
    Status write_entry(std::string_view service, std::string_view account,
                       std::span<const std::uint8_t> secret);
    // A missing entry is success.
    Status delete_entry(std::string_view service, std::string_view account);

    // The decoded bytes of the vault key copy (any length); "Serialization error: {}" for a value
    // that is not canonical base64.
    Result<crypto::SecretBytes> get_vault_key(std::string_view user_id);
    Status set_vault_key(std::string_view user_id, std::span<const std::uint8_t> key);
    Status delete_vault_key(std::string_view user_id);

    // A passphrase saved by an earlier SSH login under `account`; none for any failure.
    std::optional<std::string> ssh_passphrase(std::string_view account);
    // Saves a passphrase that worked.
    Status save_ssh_passphrase(std::string_view account, std::string_view passphrase);

  private:
    Status ready();

    std::shared_ptr<platform::KeyStore> store_;
    std::once_flag setup_once_;
    std::optional<std::string> setup_failure_;
};

}  // namespace quorv::identity
