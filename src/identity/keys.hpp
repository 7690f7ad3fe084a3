// The master-password key and the protection of the identity's secret key: Argon2id over the
// password and the identity salt, XChaCha20-Poly1305 of the secret key under it (the identity
// file's "encrypted_key" and "nonce"), and the vault key-encryption key (HKDF-SHA256 of the
// secret key and the salt). Pure functions; every key they produce is `Shielded`, and every plain
// copy is wiped before it is released.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "crypto/argon2.hpp"
#include "crypto/secret_bytes.hpp"
#include "crypto/shield.hpp"
#include "identity/records.hpp"

namespace quorv::identity {

inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kSecretKeySize = 32;
// HKDF info of the vault key-encryption key (15 bytes).
inline constexpr std::string_view kKekLabel = "quorv-vault-kek";

struct SealedKey {
    std::string encrypted_key;
    std::string nonce;
};

// Argon2id (v0x13, 64 MiB, 3 passes, 4 lanes, 32 bytes) of the UTF-8 password exactly as given.
// "KDF error: {}". The parameters may be lowered only by tests.
Result<crypto::Shielded> derive_password_key(std::string_view password, std::span<const std::uint8_t> salt,
                                             const crypto::Argon2idParams& params = {});
// A fresh nonce each time. "Encryption error: {}".
Result<SealedKey> encrypt_identity_key(const crypto::Shielded& password_key,
                                       std::span<const std::uint8_t> secret_key);
// "Decryption error: {}" (with "Invalid nonce length" for a nonce that is not 24 bytes).
Result<crypto::SecretBytes> decrypt_identity_key(const crypto::Shielded& password_key,
                                                 std::span<const std::uint8_t> ciphertext,
                                                 std::span<const std::uint8_t> nonce);
// Whether `password` opens the stored secret key; never fails.
bool check_master_password(const StoredIdentity& identity, std::string_view password,
                           const crypto::Argon2idParams& params = {});

// The password key for the decoded identity salt, asked for at the step where the password would
// be derived: a caller that keeps a key derived before for the same salt hands it out instead.
using PasswordKeySource = std::function<Result<const crypto::Shielded*>(std::span<const std::uint8_t> salt)>;
bool check_master_password(const StoredIdentity& identity, const PasswordKeySource& password_key);
// "Key derivation failed".
Result<crypto::Shielded> derive_vault_kek(std::span<const std::uint8_t> secret_key,
                                          std::span<const std::uint8_t> salt);

// The checks and steps that open the stored secret key with a password, in order: the salt
// (decoded, 32 bytes), a stored sealed key present, its decoding, the nonce length, the password
// key, the decryption, the key length. The secret key and the decoded salt on success.
struct OpenedKey {
    crypto::SecretBytes secret_key;
    std::vector<std::uint8_t> salt;
};
Result<OpenedKey> open_stored_key(const StoredIdentity& identity, std::string_view password,
                                  const crypto::Argon2idParams& params = {});
Result<OpenedKey> open_stored_key(const StoredIdentity& identity, const PasswordKeySource& password_key);

// Decodes the salt text: "Serialization error: {}", then "Invalid key length: expected 32, got N".
Result<std::vector<std::uint8_t>> decode_salt(std::string_view salt_text);

}  // namespace quorv::identity
