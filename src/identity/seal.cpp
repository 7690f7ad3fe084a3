/*
 * Wraps the vault key under a 32-byte seal key and opens it again. Both directions rebuild the
 * associated data from the kind and the record's user id, so a seal opens only with the same key,
 * kind and identity. The record is only read; adding a new seal to its list is left to the caller.
 */
#include "identity/seal.hpp"

#include <algorithm>
#include <string>

#include "crypto/aead.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"

namespace quorv::identity {

namespace {
// Kind "fido2" and user id "u1" give "quorv-unlock-v1:fido2:u1". Any change to this format makes
// existing seals impossible to open.
std::string associated_data(std::string_view kind, std::string_view user_id) {
    std::string ad(kSealLabel);
    ad.append(":").append(kind).append(":").append(user_id);
    return ad;
}
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

Result<Seal> make_seal(const Unlockers& record, std::span<const std::uint8_t, 32> seal_key,
                       std::string_view kind, std::string_view label, std::span<const std::uint8_t> vault_key,
                       std::int64_t created) {
    const auto nonce = crypto::random_nonce();
    const std::string ad = associated_data(kind, record.user_uuid);
    auto sealed = crypto::aead_seal(seal_key, nonce, vault_key, bytes_of(ad));
    if (!sealed) return std::move(sealed).error();
    Seal seal;
    seal.id = crypto::random_uuid_v4();
    seal.kind = std::string(kind);
    // The id, label and creation time are outside the associated data, so a seal still opens after
    // its label is changed.
    seal.label = std::string(label);
    seal.created = std::max<std::int64_t>(0, created);
    seal.nonce = crypto::base64_encode(nonce);
    seal.ciphertext = crypto::base64_encode(*sealed);
    return seal;
}

Result<crypto::SecretBytes> open_seal(const Unlockers& record, std::span<const std::uint8_t, 32> seal_key,
                                      const Seal& seal) {
    auto nonce = crypto::base64_decode(seal.nonce);
    // The length test also protects the fixed 24-byte span further down, which takes the size for
    // granted.
    if (!nonce || nonce->size() != crypto::kNonceSize) return make_error("A seal is damaged");
    auto ciphertext = crypto::base64_decode(seal.ciphertext);
    if (!ciphertext) return std::move(ciphertext).error();
    const std::string ad = associated_data(seal.kind, record.user_uuid);
    auto opened = crypto::aead_open(seal_key, std::span<const std::uint8_t, 24>(nonce->data(), 24),
                                    *ciphertext, bytes_of(ad));
    // A wrong seal key, altered ciphertext and a changed kind or user id all end here, as the tag
    // check does not say which it was.
    if (!opened) return make_error("The key did not open the vault key");
    return std::move(*opened);
}

}  // namespace quorv::identity
