// The server's public key as CredSSP binds to it: the subjectPublicKey BIT STRING of the
// certificate's SubjectPublicKeyInfo.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rdp/gateway/connector_error.hpp"

namespace quorv::rdp::gateway {

// Fails with "server cert decode" (custom) for bytes that are no certificate, and with "subject
// public key BIT STRING is not aligned" when the BIT STRING has unused bits.
ConnectorResult<std::vector<std::uint8_t>> server_public_key(std::span<const std::uint8_t> certificate_der);

}  // namespace quorv::rdp::gateway
