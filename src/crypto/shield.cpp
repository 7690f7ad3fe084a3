#include "crypto/shield.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/x25519.hpp"
#include "logging/log.hpp"
#include "text/utf8.hpp"

namespace quorv::crypto {

namespace {

constexpr std::array<std::uint8_t, kNonceSize> kZeroNonce{};

// The process prekey: made on first use under the runtime's once-only initialisation of
// function-local statics, then only read, from any thread, without a lock.
const SecretBytes& process_prekey() {
    static const SecretBytes prekey = [] {
        SecretBytes bytes(kPrekeySize, MemoryLock::yes);
        fill_random(bytes.span());
        if (!bytes.locked()) {
            QLOG_WARN("quorv_lib::vault::shield",
                      "Could not lock the key-shielding prekey into RAM; keys stay encrypted in memory");
        }
        return bytes;
    }();
    return prekey;
}

// Sealing key of one value: the first 32 bytes of SHA-512(salt || prekey).
void sealing_key(std::span<const std::uint8_t, kShieldSaltSize> salt,
                 std::array<std::uint8_t, kKeySize>& key) {
    const SecretBytes& prekey = process_prekey();
    Sha512Digest digest = sha512({salt, prekey.span()});
    std::memcpy(key.data(), digest.data(), key.size());
    sodium_memzero(digest.data(), digest.size());
}

// Where an open puts the plain bytes: one locked buffer per thread, large enough for the text
// form, so that an open costs neither an allocation nor a lock/unlock system call pair. It is
// wiped after every use. An open nested inside another open's operation on the same thread gets
// a locked buffer of its own.
class OpenScratch {
  public:
    // This thread's buffer, or none while an open on this thread holds it.
    static OpenScratch* claim() {
        thread_local OpenScratch scratch;
        if (scratch.in_use_) return nullptr;
        scratch.in_use_ = true;
        return &scratch;
    }
    std::span<std::uint8_t> bytes(std::size_t size) { return buffer_.span().first(size); }
    void release(std::size_t used) noexcept {
        sodium_memzero(buffer_.data(), used);
        in_use_ = false;
    }

  private:
    OpenScratch() : buffer_(kShieldedTextSize, MemoryLock::yes) {}
    SecretBytes buffer_;  // wiped and unlocked when the thread ends
    bool in_use_ = false;
};

// The plain bytes of one open: this thread's scratch buffer, or a locked buffer of its own when the
// scratch buffer is taken. Wiped when the open ends, whatever the operation did.
class PlainBuffer {
  public:
    explicit PlainBuffer(std::size_t size) : size_(size), scratch_(OpenScratch::claim()) {
        if (!scratch_) own_ = SecretBytes(size, MemoryLock::yes);
    }
    // `own_` wipes, unlocks and frees itself.
    ~PlainBuffer() {
        if (scratch_) scratch_->release(size_);
    }
    PlainBuffer(const PlainBuffer&) = delete;
    PlainBuffer& operator=(const PlainBuffer&) = delete;

    std::span<std::uint8_t> span() { return scratch_ ? scratch_->bytes(size_) : own_.span(); }

  private:
    std::size_t size_;
    OpenScratch* scratch_;
    SecretBytes own_;
};

void require_key(const Shielded& value) {
    if (value.size() != kShieldedKeySize) detail::fatal("this operation needs a shielded 32-byte key");
}

}  // namespace

Shielded Shielded::seal(std::span<const std::uint8_t> secret) {
    if (secret.empty() || secret.size() > kShieldedTextSize)
        detail::fatal("a shielded secret must be 1 to 1026 bytes");
    detail::ensure_sodium();
    Shielded out;
    fill_random(out.salt_);
    std::array<std::uint8_t, kKeySize> key{};
    sealing_key(out.salt_, key);
    out.ciphertext_ = SecretBytes(secret.size() + kTagSize);
    unsigned long long len = 0;
    int rc =
        crypto_aead_xchacha20poly1305_ietf_encrypt(out.ciphertext_.data(), &len, secret.data(), secret.size(),
                                                   nullptr, 0, nullptr, kZeroNonce.data(), key.data());
    sodium_memzero(key.data(), key.size());
    if (rc != 0 || len != out.ciphertext_.size()) {
        detail::fatal("XChaCha20-Poly1305 encryption of a fixed-size buffer cannot fail");
    }
    out.size_ = secret.size();
    return out;
}

Shielded Shielded::generate() {
    SecretBytes key = random_key32();
    return seal(key.span());
}

Shielded Shielded::from_key_bytes(std::span<const std::uint8_t> key) {
    if (key.size() != kShieldedKeySize) detail::fatal("a shielded key is made from exactly 32 bytes");
    SecretBytes copy = SecretBytes::copy_of(key, MemoryLock::yes);
    return seal(copy.span());
}

Shielded::Shielded(Shielded&& other) noexcept
    : ciphertext_(std::move(other.ciphertext_)), salt_(other.salt_), size_(std::exchange(other.size_, 0)) {
    sodium_memzero(other.salt_.data(), other.salt_.size());
}

Shielded& Shielded::operator=(Shielded&& other) noexcept {
    if (this != &other) {
        release();
        ciphertext_ = std::move(other.ciphertext_);
        salt_ = other.salt_;
        size_ = std::exchange(other.size_, 0);
        sodium_memzero(other.salt_.data(), other.salt_.size());
    }
    return *this;
}

Shielded::~Shielded() {
    release();
}

void Shielded::release() noexcept {
    ciphertext_ = SecretBytes();  // the old buffer is wiped over its whole capacity
    sodium_memzero(salt_.data(), salt_.size());
    size_ = 0;
}

void Shielded::open_with(const std::function<void(std::span<const std::uint8_t>)>& operation) const {
    if (size_ == 0) detail::fatal("a moved-from shielded value was opened");
    std::array<std::uint8_t, kKeySize> key{};
    sealing_key(salt_, key);
    PlainBuffer plain(size_);
    const std::span<std::uint8_t> bytes = plain.span();
    unsigned long long len = 0;
    int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(bytes.data(), &len, nullptr, ciphertext_.data(),
                                                        ciphertext_.size(), nullptr, 0, kZeroNonce.data(),
                                                        key.data());
    sodium_memzero(key.data(), key.size());
    if (rc != 0 || len != size_) detail::fatal("a shielded secret always opens under the process prekey");
    operation(bytes);
}  // `plain` is wiped here

SecretBytes Shielded::copy_out() const {
    SecretBytes out;
    open_with(
        [&](std::span<const std::uint8_t> plain) { out = SecretBytes::copy_of(plain, MemoryLock::yes); });
    return out;
}

Result<std::vector<std::uint8_t>> Shielded::wrap_under(KeyView wrapping_key, NonceView nonce) const {
    require_key(*this);
    std::optional<Result<std::vector<std::uint8_t>>> out;
    open_with(
        [&](std::span<const std::uint8_t> plain) { out.emplace(aead_seal(wrapping_key, nonce, plain)); });
    return std::move(*out);
}

Result<SecretBytes> Shielded::agree(std::span<const std::uint8_t, 32> peer_public_key) const {
    require_key(*this);
    std::optional<Result<SecretBytes>> out;
    open_with([&](std::span<const std::uint8_t> plain) {
        out.emplace(x25519_shared_secret(plain.first<kShieldedKeySize>(), peer_public_key));
    });
    return std::move(*out);
}

SecretBytes Shielded::to_base64() const {
    require_key(*this);
    SecretBytes out;
    open_with([&](std::span<const std::uint8_t> plain) { out = base64_encode_secret(plain); });
    return out;
}

Shielded seal_text(std::string_view text) {
    if (text.empty() || text.size() > kShieldedTextMax)
        detail::fatal("a shielded text must be 1 to 1024 bytes");
    SecretBytes form(kShieldedTextSize, MemoryLock::yes);
    form.data()[0] = static_cast<std::uint8_t>(text.size() & 0xff);
    form.data()[1] = static_cast<std::uint8_t>(text.size() >> 8);
    std::memcpy(form.data() + 2, text.data(), text.size());
    return Shielded::seal(form.span());
}

SecretBytes open_text(const Shielded& value) {
    if (value.size() != kShieldedTextSize) detail::fatal("open_text needs a shielded text form");
    SecretBytes out;
    value.open_with([&](std::span<const std::uint8_t> plain) {
        std::size_t len = std::min<std::size_t>(plain[0] | (std::size_t(plain[1]) << 8), kShieldedTextMax);
        auto text = plain.subspan(2, len);
        if (text::is_valid_utf8(text)) out = SecretBytes::copy_of(text);
    });
    return out;
}

Result<CacheKey> derive_cache_key(std::span<const std::uint8_t, 32> identity_secret,
                                  std::string_view vault_id) {
    std::string info(kCacheKeyLabel);
    info += vault_id;
    auto key = hkdf_sha256(identity_secret, {}, info, 32);
    if (!key) return make_error("Crypto error: cache key derivation failed");
    return CacheKey{std::string(vault_id), std::move(key).value()};
}

Result<CacheKey> derive_cache_key(const Shielded& identity_secret, std::string_view vault_id) {
    require_key(identity_secret);
    std::optional<Result<CacheKey>> out;
    identity_secret.open_with([&](std::span<const std::uint8_t> plain) {
        out.emplace(derive_cache_key(plain.first<kShieldedKeySize>(), vault_id));
    });
    return std::move(*out);
}

}  // namespace quorv::crypto
