// What the agent code reads from a public key blob and from the data libssh asks to sign.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorv::ssh::agent {

// The key type name a blob starts with ("ssh-ed25519", "ssh-rsa-cert-v01@openssh.com"), or ""
// when the blob does not start with one.
std::string blob_key_type(std::span<const std::uint8_t> blob);

// The algorithm of the key a blob holds; for a certificate, that of the key it certifies
// ("ssh-rsa-cert-v01@openssh.com" gives "ssh-rsa").
std::string blob_key_algorithm(std::span<const std::uint8_t> blob);

// For an RSA key or certificate: the agent flags that give the signature algorithm named in
// `data`, a publickey login request (string session id, byte 50, user, service, "publickey",
// TRUE, algorithm, key). Nothing for other keys or data that is not such a request.
std::optional<std::uint32_t> rsa_flags_for_request(std::span<const std::uint8_t> blob,
                                                   std::span<const std::uint8_t> data);

}  // namespace quorv::ssh::agent
