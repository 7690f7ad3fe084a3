// The record envelope: every payload is sealed with XChaCha20-Poly1305 under a fresh 32-byte data
// key, and the data key is wrapped under the vault's master key as a `WrappedDek`, whose compact
// JSON text ({"nonce":[24 numbers],"ciphertext":[48 numbers]}) is also the stored form of every
// wrapped master key. No associated data is bound into either layer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "crypto/shield.hpp"
#include "records/traits.hpp"
#include "vault/db.hpp"

namespace quorv::vault {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 24;

// A 32-byte key sealed under another 32-byte key.
struct WrappedDek {
    std::array<std::uint8_t, kNonceSize> nonce{};
    Blob ciphertext;
    bool operator==(const WrappedDek&) const = default;
};
BOOST_DESCRIBE_STRUCT(WrappedDek, (), (nonce, ciphertext))

std::string wrapped_dek_json(const WrappedDek& dek);
// Object with the two keys in any order (other keys skipped) or the two-element array form; only
// white space may follow. The error is the JSON reader's message alone (callers add their prefix).
Result<WrappedDek> parse_wrapped_dek(std::string_view text);

// Seals the 32 bytes of `key` under `wrapping_key` with a fresh nonce. "Encryption error: {}".
Result<WrappedDek> wrap_dek(const crypto::Shielded& wrapping_key, const crypto::Shielded& key);
// Opens a wrapped key: "Decryption error: {}", or "Invalid key length: expected 32, got {}".
Result<crypto::Shielded> unwrap_key(const crypto::Shielded& wrapping_key, const WrappedDek& wrapped);

struct EncryptedRecord {
    Blob ciphertext;  // payload + 16-byte tag
    WrappedDek wrapped_dek;
    std::array<std::uint8_t, kNonceSize> nonce{};
};

// A fresh data key and record nonce for every call.
Result<EncryptedRecord> encrypt_record(const crypto::Shielded& master_key,
                                       std::span<const std::uint8_t> payload);

// The stored columns back to the payload, checked in this order: the nonce is 24 bytes ("Invalid
// nonce length: expected 24, got {}"), the wrapped key text is a WrappedDek ("Serialization error:
// {}"), the data key opens and is 32 bytes, the payload opens ("Decryption error: {}").
Result<crypto::SecretBytes> decrypt_record(const crypto::Shielded& master_key,
                                           std::span<const std::uint8_t> nonce,
                                           std::span<const std::uint8_t> ciphertext,
                                           std::string_view wrapped_dek_text);

// The same with the master key already opened by the caller inside its own step (within
// Shielded::open_with); the opened key must not outlive that step.
Result<crypto::SecretBytes> decrypt_record(crypto::KeyView opened_master_key,
                                           std::span<const std::uint8_t> nonce,
                                           std::span<const std::uint8_t> ciphertext,
                                           std::string_view wrapped_dek_text);

// The stored columns of one record, as decrypt_records reads them (views into the caller's rows).
struct StoredRecordView {
    std::span<const std::uint8_t> nonce;
    std::span<const std::uint8_t> ciphertext;
    std::string_view wrapped_dek_text;
};

// Many records of one vault in one operation: the master key is opened once for the whole batch,
// and each record gets exactly the outcome decrypt_record would give it, in the same order. Each
// data key lives only in a locked buffer for its own record's decryption.
std::vector<Result<crypto::SecretBytes>> decrypt_records(const crypto::Shielded& master_key,
                                                         std::span<const StoredRecordView> records);

// A key passed from one identity to another: X25519 of our identity secret key with the peer's
// public key, HKDF-SHA256 without salt and with `purpose` as info, then the key wrap above. The
// member keys of shared vaults use the purpose "vault-member-dek", single shared items
// "shared-item-dek". A peer key of small order fails with "Crypto error: {}".
Result<WrappedDek> wrap_for_peer(const crypto::Shielded& identity_secret,
                                 std::span<const std::uint8_t, kKeySize> peer_public_key,
                                 const crypto::Shielded& key, std::string_view purpose);
Result<crypto::Shielded> unwrap_from_peer(const crypto::Shielded& identity_secret,
                                          std::span<const std::uint8_t, kKeySize> peer_public_key,
                                          const WrappedDek& wrapped, std::string_view purpose);

// The data key of a stored record, opened with the vault's master key ("Serialization error: {}"
// for a text that is not a WrappedDek, else as unwrap_key).
Result<crypto::Shielded> open_record_key(const crypto::Shielded& master_key,
                                         std::string_view wrapped_dek_text);
// A record's payload under its own data key (as decrypt_record after the unwrap).
Result<crypto::SecretBytes> decrypt_with_record_key(const crypto::Shielded& data_key,
                                                    std::span<const std::uint8_t> nonce,
                                                    std::span<const std::uint8_t> ciphertext);

// A member's copy of a vault master key: X25519 of the identity secret key with the inviter's
// public key (standard base64), HKDF-SHA256 without salt and info "vault-member-dek", then the
// unwrap. A peer key of small order fails with "Crypto error: {}".
Result<crypto::Shielded> unwrap_member_dek(const crypto::Shielded& identity_secret,
                                           std::string_view wrapped_text,
                                           std::string_view inviter_public_key);

}  // namespace quorv::vault

template <>
struct quorv::records::record_traits<quorv::vault::WrappedDek> {
    static constexpr std::string_view name = "WrappedDek";
};
