/*
 * Builds minisign public-key and signature files in memory, using OpenSSL for the Ed25519 keys,
 * signatures and BLAKE2b digests. The constructor draws a key pair and a random key id, and both
 * file writers reuse them, so files from one signer belong together while those from two signers
 * do not. Each binary line is base64 encoded, and then the finished file is encoded once more as a
 * whole.
 */
#include "test_signer.hpp"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "crypto/encoding.hpp"

namespace quorv::update_test {

namespace {

std::array<std::uint8_t, 64> ed25519_sign(EVP_PKEY* key, std::span<const std::uint8_t> message) {
    std::array<std::uint8_t, 64> out{};
    std::size_t size = out.size();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 hashes internally, so the digest argument must stay null and the message has to be
    // passed in a single call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), out.data(), &size, message.data(), message.size()) != 1) {
        throw std::runtime_error("signing failed");
    }
    return out;
}

std::string b64(std::span<const std::uint8_t> bytes) {
    return crypto::base64_encode(bytes);
}

}  // namespace

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TestSigner::TestSigner() : key_(nullptr, EVP_PKEY_free) {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        throw std::runtime_error("key generation failed");
    }
    key_.reset(raw);
    // The random id is what lets a reader tell two signers apart before any signature is checked.
    RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size()));
}

std::string TestSigner::public_key() const {
    std::array<std::uint8_t, 32> pk{};
    std::size_t size = pk.size();
    EVP_PKEY_get_raw_public_key(key_.get(), pk.data(), &size);
    // The encoded line is two algorithm letters, the 8-byte key id and the 32-byte key: 42 bytes.
    std::vector<std::uint8_t> line{'E', 'd'};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), pk.begin(), pk.end());
    std::string file =
        "untrusted comment: minisign public key: " + crypto::hex_encode(key_id_) + "\n" + b64(line) + "\n";
    return b64(bytes_of(file));
}

std::string TestSigner::sign(std::span<const std::uint8_t> data, std::string_view trusted_comment,
                             bool prehashed) const {
    std::vector<std::uint8_t> message(data.begin(), data.end());
    if (prehashed) {
        // BLAKE2b-512 yields 64 bytes, so the digest fills the buffer exactly and replaces the
        // data as the signed message.
        message.assign(64, 0);
        unsigned int size = 0;
        EVP_Digest(data.data(), data.size(), message.data(), &size, EVP_blake2b512(), nullptr);
    }
    auto signature = ed25519_sign(key_.get(), message);
    std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());
    // The second signature covers the first one followed by the comment text, which ties the
    // comment to this signature: neither can be swapped alone.
    std::vector<std::uint8_t> global(signature.begin(), signature.end());
    global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
    auto global_signature = ed25519_sign(key_.get(), global);
    std::string file = "untrusted comment: signature from minisign secret key\n" + b64(line) +
                       "\ntrusted comment: " + std::string(trusted_comment) + "\n" + b64(global_signature) +
                       "\n";
    return b64(bytes_of(file));
}

}  // namespace quorv::update_test
