// The key derivation of passphrase-protected OpenSSH private key files ("bcrypt" in the file):
// PBKDF2-like rounds of SHA-512 and Blowfish's expensive key schedule.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quorv::ssh::sk {

// Fills `key` from the passphrase, salt and rounds; false for an empty passphrase or salt, no
// rounds, or a key longer than 1024 bytes.
bool bcrypt_pbkdf(std::string_view passphrase, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                  std::span<std::uint8_t> key);

}  // namespace quorv::ssh::sk
