#include "vault/envelope.hpp"

#include <optional>

#include "crypto/aead.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/random.hpp"
#include "records/records.hpp"
#include "vault/errors.hpp"

namespace quorv::vault {

namespace {

crypto::KeyView key_view(const crypto::SecretBytes& key) {
    return crypto::KeyView(key.data(), kKeySize);
}

// Opens `wrapped` under a plain wrapping key into a locked buffer of exactly 32 bytes.
Result<crypto::SecretBytes> open_wrapped(crypto::KeyView wrapping_key, const WrappedDek& wrapped) {
    auto opened = crypto::aead_open(wrapping_key, wrapped.nonce, wrapped.ciphertext);
    if (!opened) return errors::cipher_refused_decryption();
    crypto::SecretBytes key = std::move(opened).value();
    if (key.size() != kKeySize) return errors::invalid_key_length(kKeySize, key.size());
    return key;
}

Result<crypto::Shielded> shield(Result<crypto::SecretBytes> key) {
    if (!key) return std::move(key).error();
    return crypto::Shielded::from_key_bytes(key->span());  // the plain buffer is wiped on release
}

// Reads the exact compact text that wrapped_dek_json writes (every stored key this program wrote),
// without the general JSON reader. Anything else, valid or not, is left to the general reader,
// which gives the same value for valid text and the error for invalid text.
class CompactDekReader {
  public:
    explicit CompactDekReader(std::string_view text) : text_(text) {}

    bool read(WrappedDek& out) {
        if (!literal("{\"nonce\":[")) return false;
        for (std::size_t i = 0; i < kNonceSize; ++i) {
            if ((i > 0 && !literal(",")) || !byte(out.nonce[i])) return false;
        }
        if (!literal("],\"ciphertext\":[")) return false;
        out.ciphertext.clear();
        out.ciphertext.reserve(crypto::kKeySize + crypto::kTagSize);
        do {
            if (!byte(out.ciphertext.emplace_back())) return false;
        } while (literal(","));
        return literal("]}") && pos_ == text_.size();
    }

  private:
    bool literal(std::string_view expected) {
        if (text_.substr(pos_, expected.size()) != expected) return false;
        pos_ += expected.size();
        return true;
    }
    // 0 to 255 in JSON's form: no sign, no leading zero, no fraction or exponent.
    bool byte(std::uint8_t& out) {
        unsigned value = 0;
        std::size_t digits = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text_[pos_] - '0');
            ++pos_;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        if (digits > 1 && text_[pos_ - digits] == '0') return false;
        if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ']') return false;
        out = static_cast<std::uint8_t>(value);
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// One record's columns back to its payload under the opened master key; the data key is wiped
// when this returns.
Result<crypto::SecretBytes> decrypt_under(crypto::KeyView master, const StoredRecordView& record) {
    if (record.nonce.size() != kNonceSize)
        return errors::invalid_nonce_length(kNonceSize, record.nonce.size());
    auto wrapped = parse_wrapped_dek(record.wrapped_dek_text);
    if (!wrapped) return errors::serialization(wrapped.message());
    QUORV_TRY(const crypto::SecretBytes data_key, open_wrapped(master, *wrapped));
    auto payload = crypto::aead_open(key_view(data_key), crypto::NonceView(record.nonce.data(), kNonceSize),
                                     record.ciphertext);
    if (!payload) return errors::cipher_refused_decryption();
    return std::move(payload).value();
}

}  // namespace

std::string wrapped_dek_json(const WrappedDek& dek) {
    return records::to_json(dek);
}

Result<WrappedDek> parse_wrapped_dek(std::string_view text) {
    WrappedDek compact;
    if (CompactDekReader(text).read(compact)) return compact;
    return records::from_json<WrappedDek>(text);
}

Result<WrappedDek> wrap_dek(const crypto::Shielded& wrapping_key, const crypto::Shielded& key) {
    const crypto::SecretBytes wrapping = wrapping_key.copy_out();
    WrappedDek out;
    out.nonce = crypto::random_nonce();
    auto sealed = key.wrap_under(key_view(wrapping), out.nonce);
    if (!sealed) return errors::cipher_refused_encryption();
    out.ciphertext = std::move(sealed).value();
    return out;
}

Result<crypto::Shielded> unwrap_key(const crypto::Shielded& wrapping_key, const WrappedDek& wrapped) {
    const crypto::SecretBytes wrapping = wrapping_key.copy_out();
    return shield(open_wrapped(key_view(wrapping), wrapped));
}

// The data key lives only inside this call, in a locked buffer that is wiped when it returns.
Result<EncryptedRecord> encrypt_record(const crypto::Shielded& master_key,
                                       std::span<const std::uint8_t> payload) {
    const crypto::SecretBytes data_key = crypto::random_key32();
    EncryptedRecord out;
    out.nonce = crypto::random_nonce();
    auto sealed = crypto::aead_seal(key_view(data_key), out.nonce, payload);
    if (!sealed) return errors::cipher_refused_encryption();
    out.ciphertext = std::move(sealed).value();

    out.wrapped_dek.nonce = crypto::random_nonce();
    std::optional<Result<std::vector<std::uint8_t>>> wrapped;
    master_key.open_with([&](std::span<const std::uint8_t> master) {
        wrapped.emplace(crypto::aead_seal(crypto::KeyView(master.data(), kKeySize), out.wrapped_dek.nonce,
                                          data_key.span()));
    });
    if (!*wrapped) return errors::cipher_refused_encryption();
    out.wrapped_dek.ciphertext = std::move(*wrapped).value();
    return out;
}

Result<crypto::SecretBytes> decrypt_record(const crypto::Shielded& master_key,
                                           std::span<const std::uint8_t> nonce,
                                           std::span<const std::uint8_t> ciphertext,
                                           std::string_view wrapped_dek_text) {
    const StoredRecordView record{nonce, ciphertext, wrapped_dek_text};
    return std::move(decrypt_records(master_key, std::span(&record, 1)).front());
}

Result<crypto::SecretBytes> decrypt_record(crypto::KeyView opened_master_key,
                                           std::span<const std::uint8_t> nonce,
                                           std::span<const std::uint8_t> ciphertext,
                                           std::string_view wrapped_dek_text) {
    return decrypt_under(opened_master_key, StoredRecordView{nonce, ciphertext, wrapped_dek_text});
}

std::vector<Result<crypto::SecretBytes>> decrypt_records(const crypto::Shielded& master_key,
                                                         std::span<const StoredRecordView> records) {
    std::vector<Result<crypto::SecretBytes>> out;
    out.reserve(records.size());
    if (records.empty()) return out;
    master_key.open_with([&](std::span<const std::uint8_t> master) {
        const crypto::KeyView master_view(master.data(), kKeySize);
        for (const StoredRecordView& record : records) out.push_back(decrypt_under(master_view, record));
    });
    return out;
}

namespace {

// The wrapping key two identities share for one purpose; wiped when the caller's copy goes.
Result<crypto::SecretBytes> peer_wrapping_key(const crypto::Shielded& identity_secret,
                                              std::span<const std::uint8_t, kKeySize> peer_public_key,
                                              std::string_view purpose) {
    auto shared = identity_secret.agree(peer_public_key);
    if (!shared) return errors::crypto(shared.message());
    auto wrapping = crypto::hkdf_sha256(shared->span(), {}, purpose, kKeySize);
    shared->wipe();
    if (!wrapping) return errors::crypto("HKDF expand failed");
    return std::move(wrapping).value();
}

}  // namespace

Result<WrappedDek> wrap_for_peer(const crypto::Shielded& identity_secret,
                                 std::span<const std::uint8_t, kKeySize> peer_public_key,
                                 const crypto::Shielded& key, std::string_view purpose) {
    QUORV_TRY(crypto::SecretBytes wrapping, peer_wrapping_key(identity_secret, peer_public_key, purpose));
    WrappedDek out;
    out.nonce = crypto::random_nonce();
    auto sealed = key.wrap_under(key_view(wrapping), out.nonce);
    wrapping.wipe();
    if (!sealed) return errors::cipher_refused_encryption();
    out.ciphertext = std::move(sealed).value();
    return out;
}

Result<crypto::Shielded> unwrap_from_peer(const crypto::Shielded& identity_secret,
                                          std::span<const std::uint8_t, kKeySize> peer_public_key,
                                          const WrappedDek& wrapped, std::string_view purpose) {
    QUORV_TRY(crypto::SecretBytes wrapping, peer_wrapping_key(identity_secret, peer_public_key, purpose));
    return shield(open_wrapped(key_view(wrapping), wrapped));
}

Result<crypto::Shielded> open_record_key(const crypto::Shielded& master_key,
                                         std::string_view wrapped_dek_text) {
    auto wrapped = parse_wrapped_dek(wrapped_dek_text);
    if (!wrapped) return errors::serialization(wrapped.message());
    return unwrap_key(master_key, *wrapped);
}

Result<crypto::SecretBytes> decrypt_with_record_key(const crypto::Shielded& data_key,
                                                    std::span<const std::uint8_t> nonce,
                                                    std::span<const std::uint8_t> ciphertext) {
    if (nonce.size() != kNonceSize) return errors::invalid_nonce_length(kNonceSize, nonce.size());
    std::optional<Result<crypto::SecretBytes>> payload;
    data_key.open_with([&](std::span<const std::uint8_t> key) {
        auto opened = crypto::aead_open(crypto::KeyView(key.data(), kKeySize),
                                        crypto::NonceView(nonce.data(), kNonceSize), ciphertext);
        if (!opened)
            payload.emplace(errors::cipher_refused_decryption());
        else
            payload.emplace(std::move(opened).value());
    });
    return std::move(*payload);
}

Result<crypto::Shielded> unwrap_member_dek(const crypto::Shielded& identity_secret,
                                           std::string_view wrapped_text,
                                           std::string_view inviter_public_key) {
    auto public_key = crypto::base64_decode(inviter_public_key);
    if (!public_key) return errors::serialization("Invalid inviter public key: " + public_key.message());
    if (public_key->size() != kKeySize) return errors::invalid_key_length(kKeySize, public_key->size());
    const std::span<const std::uint8_t, kKeySize> peer(public_key->data(), kKeySize);
    // The key agreement comes first: a small-order key is a crypto fault whatever the text holds.
    QUORV_TRY(crypto::SecretBytes wrapping, peer_wrapping_key(identity_secret, peer, "vault-member-dek"));
    auto wrapped = parse_wrapped_dek(wrapped_text);
    if (!wrapped) return errors::serialization(wrapped.message());
    return shield(open_wrapped(key_view(wrapping), *wrapped));
}

}  // namespace quorv::vault
