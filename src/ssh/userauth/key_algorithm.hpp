// Which signature algorithm a public-key request carries, or that an identity is not offered at
// all (PubkeyAcceptedAlgorithms, RequiredRSASize, the server's RSA hashes); the filter of
// security-key identities without a SecurityKeyProvider; SSH wire blobs of public keys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/userauth/requests.hpp"

namespace quorv::ssh::userauth {

inline constexpr std::string_view log_target = "quorv_lib::ssh::userauth";

// The RSA signature of a request, as the server prefers it and as the choice is handed back.
enum class RsaHash : std::uint8_t { sha256 = 0, sha512 = 1, legacy = 2, unannounced = 3 };
// The server's preference could not be learned.
inline constexpr std::uint8_t kRsaHashUnknown = 0xff;
// choose_key_algorithm: the identity is not offered.
inline constexpr std::uint8_t kNotOffered = 0xff;

inline constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";

// "rsa-sha2-256" for sha256, "ssh-rsa" for legacy, "rsa-sha2-512" for every other value.
std::string_view rsa_algorithm_name(std::uint8_t choice);

struct AlgorithmPolicy {
    std::optional<std::vector<std::string>> accepted;  // none: every algorithm; empty: none
    std::uint64_t required_rsa_size = 1024;
};

// The size in bits of an RSA modulus given big-endian (a leading zero byte does not count).
std::uint64_t rsa_modulus_bits(std::span<const std::uint8_t> modulus);

// For RSA keys an RsaHash value, for other keys 2 (the key's own algorithm); kNotOffered when the
// identity must not be offered. `server_preference` is an RsaHash or kRsaHashUnknown.
std::uint8_t choose_key_algorithm(ssh_key public_key, bool certificate, const AlgorithmPolicy& policy,
                                  std::uint8_t server_preference);

// The algorithm name a request is signed with for a choice (suffix included for a certificate).
std::string algorithm_for_choice(ssh_key public_key, bool certificate, std::uint8_t choice);

// Whether an identity stays when no SecurityKeyProvider is configured: not when its key is held
// by a security key (logged with `label`).
bool keep_identity_without_sk_provider(ssh_key public_key, std::string_view label);
bool is_security_key_type(std::string_view type_name);

// Appends the SSH "string" encoding of `bytes`.
void put_ssh_string(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes);
// A public key from its SSH wire blob; none when libssh cannot decode it.
Key public_key_from_wire(std::span<const std::uint8_t> blob);

}  // namespace quorv::ssh::userauth
