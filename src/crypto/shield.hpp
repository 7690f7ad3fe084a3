// Key shielding in process memory. Long-lived secrets (the identity key, the vault
// key-encryption key, vault master keys, a kept passphrase) are held only as `Shielded`
// values: sealed with XChaCha20-Poly1305 under a key derived from a random 16 KiB process
// prekey (locked in RAM, made once per process) and a per-value random salt. A plain copy
// exists only in locked memory while one operation runs on it, and is wiped afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/aead.hpp"
#include "crypto/secret_bytes.hpp"

namespace quorv::crypto {

inline constexpr std::size_t kPrekeySize = 16384;
inline constexpr std::size_t kShieldSaltSize = 32;
inline constexpr std::size_t kShieldedKeySize = 32;
// Text form: a 2-byte little-endian length, then up to 1024 bytes of text, zero-filled.
inline constexpr std::size_t kShieldedTextMax = 1024;
inline constexpr std::size_t kShieldedTextSize = 2 + kShieldedTextMax;
// Cache keys use this 21-byte label followed by the vault id as HKDF info.
inline constexpr std::string_view kCacheKeyLabel = "quorv-vault-cache-v1:";

// A vault's cache key: its vault id and 32 bytes of HKDF-SHA256 output.
struct CacheKey {
    std::string vault_id;
    SecretBytes key;
};

class Shielded {
  public:
    // Seals `secret` (1 to 1026 bytes). Never fails.
    static Shielded seal(std::span<const std::uint8_t> secret);
    // A new 32-byte key of fresh random bytes.
    static Shielded generate();
    // Exactly 32 bytes; any other length ends the process (callers check the length first and
    // report "Invalid key length: expected 32, got N" themselves). The caller wipes its copy.
    static Shielded from_key_bytes(std::span<const std::uint8_t> key);

    Shielded(Shielded&& other) noexcept;
    Shielded& operator=(Shielded&& other) noexcept;
    Shielded(const Shielded&) = delete;
    Shielded& operator=(const Shielded&) = delete;
    ~Shielded();

    // Length of the secret (32 for keys, 1026 for the text form); 0 once moved from.
    std::size_t size() const noexcept { return size_; }
    // The sealed form, for inspection: size() + 16 bytes of ciphertext and the 32-byte salt.
    std::span<const std::uint8_t> ciphertext() const noexcept { return ciphertext_.span(); }
    std::span<const std::uint8_t, kShieldSaltSize> salt() const noexcept { return salt_; }

    // Opens the value into a locked buffer, runs `operation` on the plain bytes and wipes the
    // buffer. Never fails for a value of this process.
    void open_with(const std::function<void(std::span<const std::uint8_t>)>& operation) const;

    // The operations that run on an opened key:
    // a plain copy in a locked buffer, for one cipher call;
    SecretBytes copy_out() const;
    // the 32 key bytes sealed under `wrapping_key` with `nonce`, no associated data (48 bytes);
    Result<std::vector<std::uint8_t>> wrap_under(KeyView wrapping_key, NonceView nonce) const;
    // X25519 of this (identity) secret key with a peer's public key;
    Result<SecretBytes> agree(std::span<const std::uint8_t, 32> peer_public_key) const;
    // the standard base64 text of the key (44 characters), in a wipe-on-release buffer.
    SecretBytes to_base64() const;

  private:
    Shielded() = default;
    void release() noexcept;

    SecretBytes ciphertext_;
    std::array<std::uint8_t, kShieldSaltSize> salt_{};
    std::size_t size_ = 0;
};

// Seals a text of 1 to 1024 bytes in the text form (callers have refused empty, longer and
// NUL-holding texts before).
Shielded seal_text(std::string_view text);
// The text of a text form: at most 1024 bytes, or empty when they are not valid UTF-8.
SecretBytes open_text(const Shielded& value);

// HKDF-SHA256 without salt over the identity secret key, info kCacheKeyLabel + vault id,
// 32 bytes. Does not depend on the process prekey. Error: "Crypto error: cache key
// derivation failed".
Result<CacheKey> derive_cache_key(std::span<const std::uint8_t, 32> identity_secret,
                                  std::string_view vault_id);
Result<CacheKey> derive_cache_key(const Shielded& identity_secret, std::string_view vault_id);

}  // namespace quorv::crypto
