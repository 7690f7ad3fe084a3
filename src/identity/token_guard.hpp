// Access tokens at rest. The identity file keeps the cloud database tokens (personal sync and
// synced user vaults) in a protected form: XChaCha20-Poly1305 under a per-user key kept in its
// own owner-only file in the data directory, so the identity file alone (a backup copy, a file
// sent along with a problem report) gives no token away. Reading needs no unlocked vault, since
// the unlock itself takes the tokens from the file.
//
// A protected value is the text "qprot1:" followed by base64 of nonce and ciphertext. A plain
// token read from an older file is taken as it is and protected at the next write. A protected
// value that cannot be restored (its key file is gone) stays protected in memory and is written
// back unchanged, so a restored key file makes it usable again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::identity {

inline constexpr std::string_view kProtectedTokenPrefix = "qprot1:";
inline constexpr const char* kTokenKeyFile = "vault_token.key";

// Creates the key file when it does not exist. "Serialization error: {}" on failure.
Result<std::string> protect_token(const std::filesystem::path& data_dir, std::string_view token);
// The plain token (or the value unchanged when it cannot be restored; a warning is logged).
std::string restore_token(const std::filesystem::path& data_dir, std::string_view stored);

}  // namespace quorv::identity
