// Checking what the front end sends on a save of the password-manager settings before anything is
// written: each rule has one fixed sentence, and the first failing rule wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "pwmanager/config_records.hpp"

namespace quorv::pwmanager {

inline constexpr std::string_view kArmorHeader = "-----BEGIN PGP PRIVATE KEY BLOCK-----";
inline constexpr std::string_view kArmorTail = "-----END PGP PRIVATE KEY BLOCK-----";
inline constexpr std::size_t kMaxKeyBytes = 32000;
inline constexpr std::size_t kMaxPassphraseBytes = 1024;
inline constexpr std::size_t kMaxServerAddressChars = 2048;

// The new stored record and one update per secret. `previous_cli_path` is this device's current
// CLI path; the program is vetted only when the settings are enabled and the path changes. The
// caller wipes `input` afterwards (`wipe_input`).
Result<ValidatedPasswordManagersInput> validate_passbolt_input(
    const PasswordManagersConfigInput& input, const std::optional<std::string>& previous_cli_path);

// The trimmed path, or none for an absent or blank one.
Result<std::optional<std::string>> validate_cli_path(const std::optional<std::string>& path,
                                                     bool check_program);
// The stored form of a server address (empty stays empty).
Result<std::string> validate_server_address(std::string_view address);
// The key file's text exactly as read.
Result<crypto::SecretBytes> read_private_key_file(std::string_view path);
Status check_armored_private_key(std::string_view key);
// The secret without white space and "-", ASCII letters upper-cased, trailing "=" kept.
Result<crypto::SecretBytes> validate_totp_secret(std::string_view secret);

// "Could not read the private key file: " and the short description of the error's kind.
std::string key_file_read_error(int error_number);
std::string key_file_not_text_error();
// The short description of the kind of an operating-system error ("entity not found", ...).
std::string_view io_error_kind_description(int error_number) noexcept;

}  // namespace quorv::pwmanager
