/*
 * Carries the chain from password to vault key-encryption key: the password and salt give a
 * password key, that key opens the stored secret key, and the secret key with the same salt gives
 * the KEK. The password itself does not enter the KEK, so sealing the same secret key under a new
 * password leaves the KEK unchanged as long as the salt stays. The overloads that take a password
 * wrap it in a key source and call the ones that take a source, so both follow the same checks.
 */
#include "identity/keys.hpp"

#include <optional>

#include "crypto/aead.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/random.hpp"
#include "identity/errors.hpp"

namespace quorv::identity {

namespace {
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A source that derives the key of `password` into `kept` when asked.
PasswordKeySource deriving(std::string_view password, const crypto::Argon2idParams& params,
                           std::optional<crypto::Shielded>& kept) {
    // The lambda holds a view of the password and references to params and kept, so it must not
    // outlive the call that made them. Both users pass it straight down and drop it on return.
    return [password, &params, &kept](std::span<const std::uint8_t> salt) -> Result<const crypto::Shielded*> {
        QUORV_TRY(crypto::Shielded key, derive_password_key(password, salt, params));
        // The result is a pointer, so the key has to live in the caller's optional; a pointer to
        // the local key would dangle once the lambda returns.
        kept.emplace(std::move(key));
        return &*kept;
    };
}
}  // namespace

Result<crypto::Shielded> derive_password_key(std::string_view password, std::span<const std::uint8_t> salt,
                                             const crypto::Argon2idParams& params) {
    Result<crypto::SecretBytes> derived = crypto::argon2id(bytes_of(password), salt, params);
    if (!derived) return errors::kdf(derived.message());
    return crypto::Shielded::from_key_bytes(derived->span());  // the buffer wipes itself when released
}

Result<SealedKey> encrypt_identity_key(const crypto::Shielded& password_key,
                                       std::span<const std::uint8_t> secret_key) {
    // The cipher needs the key in plain form, so a copy is taken out for this call alone. The span
    // below reads 32 bytes, so the password key must hold that many.
    crypto::SecretBytes key = password_key.copy_out();
    const auto nonce = crypto::random_nonce();
    // No associated data is given, and decrypt_identity_key must match that. A 32-byte secret key
    // becomes 48 bytes, since the 16-byte Poly1305 tag is part of the sealed data.
    auto sealed = crypto::aead_seal(std::span<const std::uint8_t, 32>(key.data(), 32), nonce, secret_key);
    if (!sealed) return errors::cipher_refused_encryption();
    return SealedKey{crypto::base64_encode(*sealed), crypto::base64_encode(nonce)};
}

Result<crypto::SecretBytes> decrypt_identity_key(const crypto::Shielded& password_key,
                                                 std::span<const std::uint8_t> ciphertext,
                                                 std::span<const std::uint8_t> nonce) {
    crypto::SecretBytes key = password_key.copy_out();
    // This has to come before the fixed 24-byte span is built, which would read past the end of a
    // shorter nonce.
    if (nonce.size() != crypto::kNonceSize) return errors::decryption("Invalid nonce length");
    auto opened = crypto::aead_open(std::span<const std::uint8_t, 32>(key.data(), 32),
                                    std::span<const std::uint8_t, 24>(nonce.data(), 24), ciphertext);
    // A wrong password key and altered ciphertext both fail the tag check, so the error cannot
    // tell them apart.
    if (!opened) return errors::cipher_refused_decryption();
    return std::move(*opened);
}

bool check_master_password(const StoredIdentity& identity, std::string_view password,
                           const crypto::Argon2idParams& params) {
    std::optional<crypto::Shielded> kept;
    return check_master_password(identity, deriving(password, params, kept));
}

bool check_master_password(const StoredIdentity& identity, const PasswordKeySource& password_key) {
    auto salt = crypto::base64_decode(identity.salt);
    auto sealed = crypto::base64_decode(identity.encrypted_key);
    auto nonce = crypto::base64_decode(identity.nonce);
    // Undecodable fields and a wrong salt length are turned away before the key is asked for, so
    // they cost no Argon2id run.
    if (!salt || !sealed || !nonce || salt->size() != kSaltSize) return false;
    auto key = password_key(*salt);
    if (!key) return false;
    // The tag check is the password test: it passes only under the key that sealed the data. The
    // opened secret key is dropped at once.
    return decrypt_identity_key(**key, *sealed, *nonce).ok();
}

Result<crypto::Shielded> derive_vault_kek(std::span<const std::uint8_t> secret_key,
                                          std::span<const std::uint8_t> salt) {
    // Secret key, salt and label all shape the result. Changing one of them yields a different
    // KEK, which cannot open what the earlier one encrypted.
    auto kek = crypto::hkdf_sha256(secret_key, salt, kKekLabel, 32);
    if (!kek) return errors::key_derivation_failed();
    return crypto::Shielded::from_key_bytes(kek->span());
}

Result<std::vector<std::uint8_t>> decode_salt(std::string_view salt_text) {
    auto salt = crypto::base64_decode(salt_text);
    if (!salt) return errors::serialization(salt.message());
    // The text "AAAA", for example, is valid base64 but decodes to 3 bytes, so it ends here with
    // an expected length of 32 and an actual length of 3.
    if (salt->size() != kSaltSize) return errors::invalid_key_length(kSaltSize, salt->size());
    return std::move(*salt);
}

Result<OpenedKey> open_stored_key(const StoredIdentity& identity, std::string_view password,
                                  const crypto::Argon2idParams& params) {
    std::optional<crypto::Shielded> kept;
    return open_stored_key(identity, deriving(password, params, kept));
}

Result<OpenedKey> open_stored_key(const StoredIdentity& identity, const PasswordKeySource& password_key) {
    QUORV_TRY(std::vector<std::uint8_t> salt, decode_salt(identity.salt));
    // One empty field is enough to count as no password. Testing the text first keeps this case
    // apart from a bad nonce length or a failed decryption.
    if (identity.encrypted_key.empty() || identity.nonce.empty()) return errors::no_password_set();
    auto sealed = crypto::base64_decode(identity.encrypted_key);
    if (!sealed) return errors::serialization(sealed.message());
    auto nonce = crypto::base64_decode(identity.nonce);
    if (!nonce) return errors::serialization(nonce.message());
    if (nonce->size() != crypto::kNonceSize)
        return errors::invalid_nonce_length(crypto::kNonceSize, nonce->size());
    // The key is requested only after the stored fields have passed their checks, because deriving
    // it is the slow step.
    QUORV_TRY(const crypto::Shielded* key, password_key(salt));
    QUORV_TRY(crypto::SecretBytes secret, decrypt_identity_key(*key, *sealed, *nonce));
    // Authentication proves the content unchanged, not that it has the right size, so the length
    // is checked before it is handed out as a secret key.
    if (secret.size() != kSecretKeySize) return errors::invalid_key_length(kSecretKeySize, secret.size());
    // The decoded salt goes back with the secret key, so the caller can go on to derive_vault_kek
    // without decoding it again.
    return OpenedKey{std::move(secret), std::move(salt)};
}

}  // namespace quorv::identity
