/*
 * Computes X25519 through OpenSSL's EVP interface, while libsodium supplies the zero check. Raw
 * 32-byte keys become EVP_PKEY objects held by unique_ptr, so that every early return frees them.
 * A public key that cannot be computed ends the process, whereas a failed agreement comes back as
 * an error, since it can depend on the peer's input.
 */
#include "crypto/x25519.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <memory>

#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"

namespace quorv::crypto {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey private_key(std::span<const std::uint8_t, 32> secret_key) {
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret_key.data(), secret_key.size()));
}

Error unusable_peer() {
    return make_error("The peer's public key is not a usable X25519 key");
}

}  // namespace

X25519KeyPair x25519_generate() {
    SecretBytes secret = random_key32();
    X25519PublicKey pub = x25519_public_key(std::span<const std::uint8_t, 32>(secret.data(), 32));
    return X25519KeyPair{std::move(secret), pub};
}

X25519PublicKey x25519_public_key(std::span<const std::uint8_t, 32> secret_key) {
    Pkey key = private_key(secret_key);
    X25519PublicKey out{};
    std::size_t len = out.size();
    // `len` goes in as the room in `out` and comes back as the bytes written, hence the second
    // look at it.
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &len) != 1 || len != out.size()) {
        detail::fatal("an X25519 public key could not be computed");
    }
    return out;
}

Result<SecretBytes> x25519_shared_secret(std::span<const std::uint8_t, 32> secret_key,
                                         std::span<const std::uint8_t, 32> peer_public_key) {
    Pkey own = private_key(secret_key);
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public_key.data(),
                                          peer_public_key.size()));
    if (!own || !peer) return unusable_peer();
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    SecretBytes shared(32, MemoryLock::yes);
    std::size_t len = shared.size();
    // The order matters: the context is initialised for derivation, then given the peer, then run.
    // Short-circuiting stops at the first step that fails.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != shared.size()) {
        return unusable_peer();
    }
    detail::ensure_sodium();
    // sodium_is_zero takes the same time for any content, so its timing tells nothing about the
    // secret.
    if (sodium_is_zero(shared.data(), shared.size())) return unusable_peer();
    return shared;
}

}  // namespace quorv::crypto
