/*
 * Turns parsed host keys into the two forms the update task needs: readable change lines for the
 * log and the user's question, and records for rewriting known_hosts. Both keep the order of the
 * input and give one element per key, so an empty list yields an empty result.
 */
#include <fmt/format.h>

#include "ssh/hostkey_update/hostkey_update.hpp"
#include "ssh/knownhosts/fingerprint.hpp"

namespace quorv::ssh::hostkey_update {

namespace kh = knownhosts;

namespace {

std::string_view key_label(const kh::ParsedPublicKey& key) {
    switch (key.kind.family) {
        case kh::KeyKind::Family::Ecdsa:
            return "ECDSA";
        case kh::KeyKind::Family::Ed25519:
            return "ED25519";
        case kh::KeyKind::Family::Rsa:
            return "RSA";
        case kh::KeyKind::Family::SkEcdsa:
            return "ECDSA-SK";
        case kh::KeyKind::Family::SkEd25519:
            return "ED25519-SK";
        // A family without a label is still listed, with its fingerprint, so that no change is
        // hidden from the log or the question.
        default:
            return "UNKNOWN";
    }
}

std::vector<std::string> describe(std::string_view prefix, const std::vector<kh::ParsedPublicKey>& keys,
                                  const sshconf::HostKeyPolicy& policy) {
    std::vector<std::string> out;
    // The prefix brings its own trailing space, so an Ed25519 key reads "Learned new hostkey:
    // ED25519 " followed by the fingerprint under the policy's hash.
    for (const auto& key : keys)
        out.push_back(fmt::format("{}{} {}", prefix, key_label(key),
                                  kh::key_fingerprint(key.plain_blob, policy.fingerprint_hash)));
    return out;
}

}  // namespace

std::vector<std::string> describe_new_host_keys(const std::vector<kh::ParsedPublicKey>& keys,
                                                const sshconf::HostKeyPolicy& policy) {
    return describe("Learned new hostkey: ", keys, policy);
}

std::vector<std::string> describe_old_host_keys(const std::vector<kh::ParsedPublicKey>& keys,
                                                const sshconf::HostKeyPolicy& policy) {
    return describe("Deprecating obsolete hostkey: ", keys, policy);
}

std::vector<kh::KeyToRecord> host_key_pairs(const std::vector<kh::ParsedPublicKey>& keys) {
    std::vector<kh::KeyToRecord> out;
    // Name and blob both describe the plain key, so the pair written to the file stays consistent.
    for (const auto& key : keys)
        out.push_back({std::string(kh::key_type_name(false, key.kind)), key.plain_blob});
    return out;
}

}  // namespace quorv::ssh::hostkey_update
