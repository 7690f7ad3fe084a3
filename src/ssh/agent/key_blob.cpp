/*
 * Walks SSH wire data from its front to find which key type a blob carries and which RSA signature
 * a login request names. The type name is read first and the other two functions build on it. A
 * read that fails ends in an empty name or in no flags, so callers get no separate error.
 */
#include "ssh/agent/key_blob.hpp"

#include <string_view>

#include "ssh/base/external_signer.hpp"
#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::agent {

namespace wire = ssh::knownhosts;

namespace {
constexpr std::uint8_t kUserauthRequest = 50;
constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
}  // namespace

std::string blob_key_type(std::span<const std::uint8_t> blob) {
    wire::WireReader reader(blob);
    auto type = reader.string();
    if (!type) return {};
    return std::string(wire::as_text(*type));
}

std::string blob_key_algorithm(std::span<const std::uint8_t> blob) {
    std::string type = blob_key_type(blob);
    auto at = type.find(kCertSuffix);
    if (at == std::string::npos || at + kCertSuffix.size() != type.size()) return type;
    std::string base = type.substr(0, at);
    // Security-key certificates drop the "@openssh.com" of the key's own name.
    if (starts_with(base, "sk-")) base += "@openssh.com";
    return base;
}

std::optional<std::uint32_t> rsa_flags_for_request(std::span<const std::uint8_t> blob,
                                                   std::span<const std::uint8_t> data) {
    std::string type = blob_key_type(blob);
    if (type != "ssh-rsa" && type != "ssh-rsa-cert-v01@openssh.com") return std::nullopt;
    wire::WireReader reader(data);
    if (!reader.skip_string()) return std::nullopt;  // session id
    if (reader.u8() != kUserauthRequest) return std::nullopt;
    if (!reader.skip_string() || !reader.skip_string()) return std::nullopt;  // user, service
    auto method = reader.string();
    if (!method || wire::as_text(*method) != "publickey") return std::nullopt;
    // This byte is TRUE only when the request carries a signature.
    if (reader.u8() != 1) return std::nullopt;
    auto algorithm = reader.string();
    if (!algorithm) return std::nullopt;
    std::string_view name = wire::as_text(*algorithm);
    // Comparing prefixes lets the certificate forms of these algorithm names match too.
    if (starts_with(name, "rsa-sha2-512")) return kAgentSignRsaSha512;
    if (starts_with(name, "rsa-sha2-256")) return kAgentSignRsaSha256;
    // Zero flags is an answer of its own, the plain ssh-rsa signature, and differs from nullopt.
    if (starts_with(name, "ssh-rsa")) return 0u;
    return std::nullopt;
}

}  // namespace quorv::ssh::agent
