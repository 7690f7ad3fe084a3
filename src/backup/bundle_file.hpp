// The backup file: an ExportBundle sealed under an export password. Layout (little-endian):
//   0  "QUORVBAK"            8 bytes, no terminator
//   8  format version 1      u16
//   10 salt                  32 random bytes (Argon2id)
//   42 nonce                 24 random bytes (XChaCha20-Poly1305)
//   66 plaintext length      u32, informational (the reader ignores it)
//   70 ciphertext + 16-byte tag, no associated data
// The export key is HKDF-SHA256 (no salt, info "quorv-export-v1") over Argon2id (256 MiB, 4 passes,
// 4 lanes) of the password. A wrong password and a damaged file give the same error. Everything
// here is synchronous and blocks for a whole key derivation: callers run it on the blocking pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "backup/bundle.hpp"
#include "core/result.hpp"
#include "crypto/argon2.hpp"
#include "crypto/secret_bytes.hpp"

namespace quorv::backup {

inline constexpr std::array<std::uint8_t, 8> kBackupMagic = {'Q', 'U', 'O', 'R', 'V', 'B', 'A', 'K'};
inline constexpr std::uint16_t kBackupFormatVersion = 1;
inline constexpr std::size_t kBackupSaltSize = 32;
inline constexpr std::size_t kBackupHeaderSize = 70;
inline constexpr std::size_t kMinExportPasswordChars = 8;
inline constexpr std::string_view kExportKeyInfo = "quorv-export-v1";
// The export key's cost. Tests may pass cheaper parameters; the application never does.
inline constexpr crypto::Argon2idParams kExportKdf{262144, 4, 4, 32};

// The backup's own failures, beside the vault store's texts it also uses.
namespace errors {
inline constexpr std::string_view kDomain = "vault.backup";
enum class Code : int { invalid_format = 1, unsupported_version, kdf };
Error invalid_format();                            // "Invalid export file format"
Error unsupported_version(std::uint16_t version);  // "Unsupported export version: {}"
Error kdf(std::string_view detail);                // "KDF error: {}"
}  // namespace errors

// Argon2id then HKDF-SHA256: the 32-byte export key. "KDF error: {}".
Result<crypto::SecretBytes> derive_export_key(std::string_view password,
                                              std::span<const std::uint8_t, kBackupSaltSize> salt,
                                              const crypto::Argon2idParams& kdf = kExportKdf);

// The whole file. A password of fewer than 8 code points fails first with
// "Encryption error: Export password must be at least 8 characters".
Result<std::vector<std::uint8_t>> encrypt_backup_bundle(const ExportBundle& bundle, std::string_view password,
                                                        const crypto::Argon2idParams& kdf = kExportKdf);

// The header alone (the first kBackupHeaderSize bytes, or all there are): "Invalid export file
// format" when it is short or the magic differs, "Unsupported export version: {}" for another version.
Status check_backup_header(std::span<const std::uint8_t> header);

// Checks, in order: size and magic ("Invalid export file format"), version ("Unsupported export
// version: {}", before any key derivation), key derivation, tag ("Decryption error: Invalid export
// password"), document ("Serialization error: {}").
Result<ExportBundle> decrypt_backup_bundle(std::span<const std::uint8_t> file, std::string_view password,
                                           const crypto::Argon2idParams& kdf = kExportKdf);

Result<BackupPreview> preview_backup_bundle(std::span<const std::uint8_t> file, std::string_view password,
                                            const crypto::Argon2idParams& kdf = kExportKdf);

// The number of Unicode code points of UTF-8 text (each lead byte counts once).
std::size_t code_points(std::string_view text);

}  // namespace quorv::backup
