// The CA signature of an OpenSSH certificate: which algorithm made it and whether it verifies over
// the certificate's signed part with the signature key the certificate carries. RSA (SHA-1,
// SHA-256, SHA-512), ECDSA on P-256/384/521 and Ed25519 signatures are checked; any other
// signature does not verify.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorv::ssh::hostkeys {

struct CertificateSignature {
    std::string algorithm;  // the signature's own name: "rsa-sha2-512", "ssh-ed25519", ...
    bool verifies = false;
};

// None when the blob is not a certificate whose fields can be walked.
std::optional<CertificateSignature> certificate_signature(std::span<const std::uint8_t> certificate_blob);

}  // namespace quorv::ssh::hostkeys
