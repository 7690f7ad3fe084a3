/*
 * Reads minisign public keys and signatures and checks downloaded bytes against them with OpenSSL.
 * Both readers take base64 text that wraps a whole minisign file, so they decode twice: first the
 * file, then the key or signature lines inside it. verify_signature compares key ids, then checks
 * one signature over the data and a second one over the first signature and the trusted comment.
 * signed_version reads that comment without checking it, so its answer is proven only once
 * verify_signature has succeeded for the same Signature.
 */
#include "update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "crypto/encoding.hpp"

namespace quorv::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The space at the end belongs to the prefix: the comment kept in the Signature, which the global
// signature covers, starts after it.
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line, while empty lines in between are kept, so line positions hold.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

Result<std::string> decoded_text(std::string_view base64, std::string_view what) {
    auto bytes = crypto::base64_decode(base64);
    if (!bytes) return make_error("The " + std::string(what) + " is not valid base64 text.");
    return std::string(bytes->begin(), bytes->end());
}

// Does no bounds check; callers test the decoded length first. N comes from the destination: 64
// bytes copied from offset 10 end exactly at the 74 bytes of a signature block.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& in, std::size_t at) {
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

// False also when OpenSSL cannot set up the key or the context, so an internal failure counts as a
// mismatch. No digest is named in the init call because Ed25519 does its own hashing and takes the
// message in one piece.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> message,
                    const std::array<std::uint8_t, 64>& signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) ==
           1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 64> out{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, EVP_blake2b512(), nullptr) != 1 ||
        size != out.size()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view text) {
    QUORV_TRY(auto file, decoded_text(text, "updater's public key"));
    const auto lines = lines_of(file);
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
        return make_error("The updater's public key is not a minisign public-key file.");
    }
    auto bytes = crypto::base64_decode(lines[1]);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2
    // and 10 below.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return make_error("The updater's public key is not an Ed25519 minisign key.");
    }
    PublicKey key;
    copy_into(key.key_id, *bytes, 2);
    copy_into(key.key, *bytes, 10);
    return key;
}

Result<Signature> read_signature(std::string_view text) {
    QUORV_TRY(auto file, decoded_text(text, "update signature"));
    const auto lines = lines_of(file);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return make_error("The update signature is not a minisign signature file.");
    }
    auto sig = crypto::base64_decode(lines[1]);
    auto global = crypto::base64_decode(lines[3]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. "Ed" signs the
    // data itself, "ED" its BLAKE2b-512 hash; the global signature is a bare 64 bytes.
    if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D') || !global ||
        global->size() != 64) {
        return make_error("The update signature is not an Ed25519 minisign signature.");
    }
    Signature out;
    out.prehashed = (*sig)[1] == 'D';
    copy_into(out.key_id, *sig, 2);
    copy_into(out.signature, *sig, 10);
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_into(out.global_signature, *global, 0);
    return out;
}

Status verify_signature(const PublicKey& key, const Signature& signature,
                        std::span<const std::uint8_t> data) {
    // The id only tells which key was used and gives a clearer message; the proof is in the
    // signature checks below.
    if (key.key_id != signature.key_id) {
        return make_error("The update was signed with a different key than the one this build trusts.");
    }
    // Declared outside the branch because `data` may come to point into it and is read after the
    // branch ends.
    std::optional<std::array<std::uint8_t, 64>> digest;
    if (signature.prehashed) {
        digest = blake2b512(data);
        if (!digest) return make_error("The update's hash could not be computed.");
        data = *digest;
    }
    if (!ed25519_verify(key.key, data, signature.signature)) {
        return make_error("The update's signature does not match the downloaded file.");
    }
    // The global signature covers the 64 signature bytes followed directly by the comment text,
    // which ties the comment to this one signature. Without this check the comment, and the
    // version in it, could be changed unnoticed.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verify(key.key, global, signature.global_signature)) {
        return make_error("The update signature's trusted comment does not match its signature.");
    }
    return {};
}

std::optional<std::string> signed_version(const Signature& signature) {
    constexpr std::string_view kField = "version:";
    std::string_view rest = signature.trusted_comment;
    // Fields are split at tabs or spaces: "file:a\tversion:1.2.3" gives "1.2.3". The first field
    // with a value wins; a bare "version:" is skipped, as are the empty fields between doubled
    // separators.
    while (!rest.empty()) {
        auto end = rest.find_first_of("\t ");
        auto field = rest.substr(0, end);
        if (field.starts_with(kField) && field.size() > kField.size()) {
            return std::string(field.substr(kField.size()));
        }
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return std::nullopt;
}

}  // namespace quorv::update
