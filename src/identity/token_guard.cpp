/*
 * Encrypts access tokens for storage and decrypts them on reading, with a random key kept in its
 * own file in the data folder. That key is made when a token is first protected. Protecting can
 * fail with an error, while restoring falls back to the stored text. As text that already has the
 * prefix is not encrypted again, a token that could not be restored passes through a later write
 * unchanged.
 */
#include "identity/token_guard.hpp"

#include "core/atomic_file.hpp"
#include "crypto/aead.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "identity/errors.hpp"
#include "identity/identity_file.hpp"
#include "identity/log_targets.hpp"
#include "logging/log.hpp"

namespace quorv::identity {

namespace {

std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Bound into the tag of each protected token. Sealing and opening must use the same text, so
// changing it would make stored tokens unreadable.
constexpr std::string_view kAssociated = "quorv-access-token";

// A file that is absent, unreadable, not base64 or of the wrong length gives no key, without
// telling the cases apart.
std::optional<crypto::SecretBytes> read_key(const std::filesystem::path& data_dir) {
    auto text = read_text_file(data_dir / kTokenKeyFile);
    if (!text) return std::nullopt;
    auto key = crypto::base64_decode_secret(*text);
    if (!key || key->size() != crypto::kKeySize) return std::nullopt;
    return std::move(*key);
}

Result<crypto::SecretBytes> key_for_writing(const std::filesystem::path& data_dir) {
    // A usable key is kept, because tokens already stored were sealed under it and would not open
    // with a new one.
    if (auto key = read_key(data_dir)) return std::move(*key);
    std::error_code ec;
    // The error code is not examined: if the folder cannot be made, the write below fails and
    // reports it.
    std::filesystem::create_directories(data_dir, ec);
    crypto::SecretBytes key = crypto::random_key32();
    crypto::SecretBytes text = crypto::base64_encode_secret(key.span());
    // The key reaches the disk before a token is sealed with it, so no token comes to depend on a
    // key that was not stored. Mode 0600 limits the file to its owner where such modes apply.
    if (Status written = write_file_atomic(data_dir / kTokenKeyFile, text.view(), ".tmp", 0600); !written)
        return errors::serialization("the token key could not be stored: " + written.message());
    return key;
}

}  // namespace

Result<std::string> protect_token(const std::filesystem::path& data_dir, std::string_view token) {
    if (token.starts_with(kProtectedTokenPrefix)) return std::string(token);  // kept as read
    QUORV_TRY(crypto::SecretBytes key, key_for_writing(data_dir));
    const auto nonce = crypto::random_nonce();
    auto sealed = crypto::aead_seal(std::span<const std::uint8_t, 32>(key.data(), 32), nonce,
                                    text_bytes(token), text_bytes(kAssociated));
    if (!sealed) return errors::serialization(sealed.message());
    // The nonce goes in front so that restore_token can split it off by its fixed size. A 10-byte
    // token gives 24 + 10 + 16 = 50 bytes, which is 68 base64 characters after the prefix.
    std::vector<std::uint8_t> blob(nonce.begin(), nonce.end());
    blob.insert(blob.end(), sealed->begin(), sealed->end());
    return std::string(kProtectedTokenPrefix) + crypto::base64_encode(blob);
}

std::string restore_token(const std::filesystem::path& data_dir, std::string_view stored) {
    // Text without the prefix is taken as a plain token and returned as it is; the next write of
    // the identity protects it.
    if (!stored.starts_with(kProtectedTokenPrefix)) return std::string(stored);
    auto blob = crypto::base64_decode(stored.substr(kProtectedTokenPrefix.size()));
    auto key = read_key(data_dir);
    // The blob must be longer than the nonce: this keeps both spans in range and leaves at least
    // one byte to open.
    if (blob && key && blob->size() > crypto::kNonceSize) {
        auto opened =
            crypto::aead_open(std::span<const std::uint8_t, 32>(key->data(), 32),
                              std::span<const std::uint8_t, 24>(blob->data(), 24),
                              std::span(*blob).subspan(crypto::kNonceSize), text_bytes(kAssociated));
        if (opened) return std::string(opened->view());
    }
    QLOG_WARN(kManagerLog,
              "A stored access token could not be restored; the vault that uses it will not connect");
    // Handing back the protected text, not an empty one, keeps the token in the record, so it can
    // still be restored if the right key file returns.
    return std::string(stored);
}

}  // namespace quorv::identity
