/*
 * Seals an ExportBundle into the bytes of a backup file and opens it again. Both directions derive
 * the key with derive_export_key from the password and the salt in the header, so they must be
 * given the same Argon2id parameters. Sealing draws a new salt and nonce for each file; opening
 * checks the header before it spends time on the key. Keys and plaintext are wiped as soon as the
 * next step no longer needs them.
 */
#include "backup/bundle_file.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/wipe.hpp"
#include "crypto/aead.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/random.hpp"
#include "vault/errors.hpp"

namespace quorv::backup {

namespace errors {
namespace {
ErrorKind kind(Errc general, Code code) {
    return ErrorKind{general, kDomain, static_cast<int>(code)};
}
}  // namespace

Error invalid_format() {
    return make_error(kind(Errc::invalid_argument, Code::invalid_format), "Invalid export file format");
}
Error unsupported_version(std::uint16_t version) {
    return make_error(kind(Errc::invalid_argument, Code::unsupported_version),
                      "Unsupported export version: " + std::to_string(version));
}
Error kdf(std::string_view detail) {
    return make_error(kind(Errc::crypto, Code::kdf), "KDF error: " + std::string(detail));
}
}  // namespace errors

namespace {

constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kSaltOffset = 10;
constexpr std::size_t kNonceOffset = kSaltOffset + kBackupSaltSize;
constexpr std::size_t kLengthOffset = kNonceOffset + crypto::kNonceSize;
// Ties the offsets to the declared sizes: 10 + 32 = 42, 42 + 24 = 66, 66 + 4 = 70. A changed size
// then stops the build instead of shifting the fields.
static_assert(kLengthOffset + 4 == kBackupHeaderSize);

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes the low byte first whatever the machine's byte order: version 1 in two bytes becomes 01
// 00.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::size_t code_points(std::string_view text) {
    // Skips continuation bytes (binary 10xxxxxx), so "é", stored as C3 A9, counts as one. The text
    // is not validated.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Result<crypto::SecretBytes> derive_export_key(std::string_view password,
                                              std::span<const std::uint8_t, kBackupSaltSize> salt,
                                              const crypto::Argon2idParams& kdf) {
    Result<crypto::SecretBytes> stretched = crypto::argon2id(bytes_of(password), salt, kdf);
    if (!stretched) return errors::kdf(stretched.message());
    // The info text is part of the key: another value would derive another key, and existing files
    // would fail their tag check.
    Result<crypto::SecretBytes> key = crypto::hkdf_sha256(stretched->span(), {}, kExportKeyInfo, 32);
    // Wiped before the result is checked, so the failure path is covered too.
    stretched->wipe();
    if (!key) return errors::kdf("HKDF expand failed");
    return key;
}

Result<std::vector<std::uint8_t>> encrypt_backup_bundle(const ExportBundle& bundle, std::string_view password,
                                                        const crypto::Argon2idParams& kdf) {
    // Only sealing enforces the minimum; opening tries a password of any length.
    if (code_points(password) < kMinExportPasswordChars)
        return vault::errors::encryption("Export password must be at least 8 characters");
    std::string plaintext = bundle_json(bundle);
    const std::vector<std::uint8_t> salt = crypto::random_bytes(kBackupSaltSize);
    const std::array<std::uint8_t, crypto::kNonceSize> nonce = crypto::random_nonce();
    Result<crypto::SecretBytes> key = derive_export_key(
        password, std::span<const std::uint8_t, kBackupSaltSize>(salt.data(), kBackupSaltSize), kdf);
    if (!key) {
        // The JSON text contains the identity's secret key, hence the wipe on this path as well.
        wipe(plaintext);
        return std::move(key).error();
    }
    Result<std::vector<std::uint8_t>> sealed =
        crypto::aead_seal(crypto::KeyView(key->data(), crypto::kKeySize), nonce, bytes_of(plaintext));
    key->wipe();
    // Read before the wipe, so the length field does not depend on what the wipe leaves of the
    // string.
    const std::size_t length = plaintext.size();
    wipe(plaintext);
    if (!sealed) return vault::errors::encryption(sealed.message());

    std::vector<std::uint8_t> out;
    out.reserve(kBackupHeaderSize + sealed->size());
    out.insert(out.end(), kBackupMagic.begin(), kBackupMagic.end());
    append_le(out, kBackupFormatVersion, 2);
    out.insert(out.end(), salt.begin(), salt.end());
    out.insert(out.end(), nonce.begin(), nonce.end());
    append_le(out, static_cast<std::uint32_t>(length), 4);  // the low 32 bits
    out.insert(out.end(), sealed->begin(), sealed->end());
    return out;
}

Status check_backup_header(std::span<const std::uint8_t> header) {
    // The size is tested first because the comparison and the version bytes below read from the
    // header without further checks.
    if (header.size() < kBackupHeaderSize ||
        !std::equal(kBackupMagic.begin(), kBackupMagic.end(), header.begin()))
        return errors::invalid_format();
    const auto version = static_cast<std::uint16_t>(header[kVersionOffset] |
                                                    (static_cast<unsigned>(header[kVersionOffset + 1]) << 8));
    if (version != kBackupFormatVersion) return errors::unsupported_version(version);
    return ok_status();
}

Result<ExportBundle> decrypt_backup_bundle(std::span<const std::uint8_t> file, std::string_view password,
                                           const crypto::Argon2idParams& kdf) {
    // Must come first: the fixed-size subspans below need at least kBackupHeaderSize bytes.
    QUORV_CHECK(check_backup_header(file));

    QUORV_TRY(crypto::SecretBytes key,
              derive_export_key(password, file.subspan<kSaltOffset, kBackupSaltSize>(), kdf));
    Result<crypto::SecretBytes> plaintext =
        crypto::aead_open(crypto::KeyView(key.data(), crypto::kKeySize),
                          file.subspan<kNonceOffset, crypto::kNonceSize>(), file.subspan(kBackupHeaderSize));
    key.wipe();
    if (!plaintext) return vault::errors::decryption("Invalid export password");
    Result<ExportBundle> bundle = parse_bundle(plaintext->view());
    plaintext->wipe();
    if (!bundle) return vault::errors::serialization(bundle.message());
    // The bundle still carries the secret key as plain text; whoever receives it has to wipe that
    // member, as preview_backup_bundle does.
    return bundle;
}

Result<BackupPreview> preview_backup_bundle(std::span<const std::uint8_t> file, std::string_view password,
                                            const crypto::Argon2idParams& kdf) {
    QUORV_TRY(ExportBundle bundle, decrypt_backup_bundle(file, password, kdf));
    BackupPreview preview = preview_of(bundle);
    if (bundle.identity.secret_key) wipe(*bundle.identity.secret_key);
    return preview;
}

}  // namespace quorv::backup
