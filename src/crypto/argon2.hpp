// Argon2id password hashing (version 0x13) with several lanes, into a locked buffer.
#pragma once

#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"

namespace quorv::crypto {

// The defaults are the master-password key's: 64 MiB, 3 passes, 4 lanes, 32 bytes.
struct Argon2idParams {
    std::uint32_t memory_cost_kib = 65536;
    std::uint32_t time_cost = 3;
    std::uint32_t parallelism = 4;
    std::uint32_t output_length = 32;
};

// Raw Argon2id hash of `password` with `salt`; `secret` and `associated_data` are the
// optional keyed-hash inputs (empty for the master-password key). The error is the Argon2
// implementation's own text, such as "Salt is too short".
Result<SecretBytes> argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                             const Argon2idParams& params = {}, std::span<const std::uint8_t> secret = {},
                             std::span<const std::uint8_t> associated_data = {});

}  // namespace quorv::crypto
