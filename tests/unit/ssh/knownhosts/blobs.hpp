// Test support: key and certificate blobs built byte by byte, so every field can be made wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ssh/knownhosts/wire.hpp"

namespace quorv::ssh::knownhosts::blobs {

// ssh-ed25519 with a key of 32 bytes of `fill`.
Bytes ed25519(std::uint8_t fill, std::string_view name = "ssh-ed25519");
// RSA with e 65537 and a modulus of `modulus_bytes` bytes of `fill` (top bit set when fill >= 0x80).
Bytes rsa(std::size_t modulus_bytes, std::uint8_t fill = 0xC5, std::string_view name = "ssh-rsa");
// ECDSA nistp256 with an uncompressed point of `fill`.
Bytes ecdsa256(std::uint8_t fill);

struct Cert {
    std::string type = "ssh-ed25519-cert-v01@openssh.com";
    Bytes key_fields;  // the fields after the nonce (default: an Ed25519 key of 0x11)
    std::uint64_t serial = 9;
    std::uint32_t cert_type = 2;
    std::string key_id = "id";
    std::vector<std::string> principals{"web1.test"};
    std::uint64_t valid_after = 0;
    std::uint64_t valid_before = ~std::uint64_t{0};
    Bytes critical_options;
    Bytes extensions;
    Bytes ca = ed25519(0xCA);
    std::string signature_format = "ssh-ed25519";

    Bytes build() const;
};

}  // namespace quorv::ssh::knownhosts::blobs
