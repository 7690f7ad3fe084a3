// The comparison of a host key with SSHFP records.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <optional>
#include <string_view>

#include "ssh/dnsfp/dnsfp.hpp"

namespace quorv::ssh::dnsfp {

namespace {

constexpr std::uint8_t kFingerprintSha1 = 1;
constexpr std::uint8_t kFingerprintSha256 = 2;

// The algorithm name a key's wire encoding starts with (a 32-bit length and the name), or nothing
// when the blob is too short to hold it.
std::optional<std::string_view> blob_algorithm(std::span<const std::uint8_t> blob) {
    if (blob.size() < 4) return std::nullopt;
    const std::size_t len = (std::size_t{blob[0]} << 24) | (std::size_t{blob[1]} << 16) |
                            (std::size_t{blob[2]} << 8) | std::size_t{blob[3]};
    if (len > blob.size() - 4) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(blob.data() + 4), len);
}

// The SSHFP algorithm number of a key algorithm; 0 for keys that have none (DSA, security keys,
// certificates, anything else).
std::uint8_t sshfp_algorithm(std::string_view key_algorithm) {
    if (key_algorithm == "ssh-rsa") return 1;
    if (key_algorithm == "ecdsa-sha2-nistp256" || key_algorithm == "ecdsa-sha2-nistp384" ||
        key_algorithm == "ecdsa-sha2-nistp521")
        return 3;
    if (key_algorithm == "ssh-ed25519") return 4;
    return 0;
}

struct Digest {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> bytes{};
    unsigned int size = 0;
};

Digest digest_of(const EVP_MD* md, std::span<const std::uint8_t> data) {
    Digest d;
    if (EVP_Digest(data.data(), data.size(), d.bytes.data(), &d.size, md, nullptr) != 1) d.size = 0;
    return d;
}

}  // namespace

SshfpVerdict verify_sshfp(std::span<const std::uint8_t> key_blob, std::span<const SshfpRecord> records,
                          bool dnssec_secure) {
    SshfpVerdict verdict{.found = SshfpFound::none, .matched = false, .secure = dnssec_secure};
    const auto name = blob_algorithm(key_blob);
    if (!name) {
        verdict.found = SshfpFound::unusable;
        return verdict;
    }
    const std::uint8_t key_algorithm = sshfp_algorithm(*name);
    // Each digest is computed once, when a record first asks for it.
    std::optional<Digest> sha1;
    std::optional<Digest> sha256;
    bool any_match = false;
    bool any_failure = false;
    for (const SshfpRecord& record : records) {
        const Digest* digest = nullptr;
        if (record.fingerprint_type == kFingerprintSha1) {
            if (!sha1) sha1 = digest_of(EVP_sha1(), key_blob);
            digest = &*sha1;
        } else if (record.fingerprint_type == kFingerprintSha256) {
            if (!sha256) sha256 = digest_of(EVP_sha256(), key_blob);
            digest = &*sha256;
        } else {
            verdict.found = SshfpFound::unusable;
            return verdict;
        }
        if (key_algorithm == 0 || digest->size == 0) {
            verdict.found = SshfpFound::unusable;
            return verdict;
        }
        if (record.algorithm != key_algorithm || record.fingerprint.size() != digest->size) continue;
        if (CRYPTO_memcmp(record.fingerprint.data(), digest->bytes.data(), digest->size) == 0)
            any_match = true;
        else
            any_failure = true;
    }
    verdict.found = records.empty() ? SshfpFound::none : SshfpFound::found;
    verdict.matched = any_match && !any_failure;
    return verdict;
}

}  // namespace quorv::ssh::dnsfp
