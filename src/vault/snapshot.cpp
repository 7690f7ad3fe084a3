/*
 * Turns a snapshot into sealed bytes and back. seal_snapshot writes the version byte, the nonce
 * and the sealed text in that order, and open_snapshot reads them at the same offsets, so the two
 * must change together. Both take the associated data from one helper, which ties a copy to its
 * vault id and format version.
 */
#include "vault/snapshot.hpp"

#include "crypto/aead.hpp"
#include "crypto/random.hpp"
#include "records/records.hpp"
#include "vault/errors.hpp"

namespace quorv::vault {

namespace {
// For the id "ab" this gives three bytes: 1, 'a', 'b'. Any change here makes the copies already
// written fail to open.
std::vector<std::uint8_t> associated_data(std::string_view vault_id) {
    std::vector<std::uint8_t> ad;
    ad.reserve(1 + vault_id.size());
    ad.push_back(kCacheFormatVersion);
    ad.insert(ad.end(), vault_id.begin(), vault_id.end());
    return ad;
}

// The view borrows the key and assumes kKeySize bytes, so both callers compare the size before
// they use it.
crypto::KeyView cache_key_view(const crypto::SecretBytes& key) {
    return crypto::KeyView(key.data(), crypto::kKeySize);
}
}  // namespace

Result<std::vector<std::uint8_t>> seal_snapshot(std::string_view vault_id,
                                                const crypto::SecretBytes& cache_key,
                                                const Snapshot& snapshot) {
    if (cache_key.size() != crypto::kKeySize)
        return errors::invalid_key_length(crypto::kKeySize, cache_key.size());
    crypto::SecretBytes text;
    {
        std::string json = records::to_json(snapshot);
        text = crypto::SecretBytes::copy_of(json);
        std::fill(json.begin(), json.end(), '\0');
    }
    // A new nonce for each seal: using one twice under the same key would break the cipher's
    // secrecy and its authentication.
    const auto nonce = crypto::random_nonce();
    auto sealed = crypto::aead_seal(cache_key_view(cache_key), nonce, text.span(), associated_data(vault_id));
    if (!sealed) return errors::cipher_refused_encryption();
    std::vector<std::uint8_t> out;
    out.reserve(1 + nonce.size() + sealed->size());
    out.push_back(kCacheFormatVersion);
    out.insert(out.end(), nonce.begin(), nonce.end());
    out.insert(out.end(), sealed->begin(), sealed->end());
    return out;
}

std::optional<Snapshot> open_snapshot(std::string_view vault_id, const crypto::SecretBytes& cache_key,
                                      std::span<const std::uint8_t> bytes) {
    // The size test comes first, so an empty input never reaches bytes[0]. With a 24-byte nonce,
    // 25 bytes or fewer are refused, which keeps the nonce view and the subspan below within
    // bounds.
    if (bytes.size() <= 1 + crypto::kNonceSize || bytes[0] != kCacheFormatVersion) return std::nullopt;
    if (cache_key.size() != crypto::kKeySize) return std::nullopt;
    const crypto::NonceView nonce(bytes.data() + 1, crypto::kNonceSize);
    auto plain = crypto::aead_open(cache_key_view(cache_key), nonce, bytes.subspan(1 + crypto::kNonceSize),
                                   associated_data(vault_id));
    if (!plain) return std::nullopt;
    auto parsed = records::from_json<Snapshot>(plain->view());
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

}  // namespace quorv::vault
