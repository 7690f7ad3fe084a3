// Strict checking of a server certificate with OpenSSL: the chain up to a trusted root (the
// system's default paths, SSL_CERT_FILE and SSL_CERT_DIR) and the server's name or address.
// Only a certificate that fails here goes to the user; FreeRDP's own known-hosts file is never used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::rdp {

// The DER bytes of the first certificate in `pem`.
Result<std::vector<std::uint8_t>> certificate_der_from_pem(std::string_view pem);

// Empty when the certificate chains to a trusted root and names `host` (a DNS name or an IP
// address); otherwise the reason in OpenSSL's words ("self-signed certificate", "certificate does
// not match the host name", ...). `chain` holds the server's certificates (DER), leaf first.
std::string strict_certificate_problem(const std::vector<std::vector<std::uint8_t>>& chain,
                                       std::string_view host);

// "SHA256:" and the unpadded standard Base64 of the SHA-256 digest of `der`.
std::string certificate_fingerprint(const std::vector<std::uint8_t>& der);

}  // namespace quorv::rdp
