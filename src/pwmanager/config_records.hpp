// The password-manager settings: the stored record (key "password_managers" of the settings
// vault), this device's CLI path ("device.json"), what the front end sends on a save, what a save
// does to each stored secret, the effective settings every password-manager operation works from,
// and the view the front end is shown (which never holds a secret). Also the answers of the
// provider status, the entry listing and the connection test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "crypto/secret_bytes.hpp"
#include "records/traits.hpp"

namespace quorv::pwmanager {

// The one provider and how its messages begin ("Passbolt: ...").
inline constexpr std::string_view kProviderId = "passbolt";
inline constexpr std::string_view kProviderName = "Passbolt";

// Keys of the settings vault owned by the password manager: the record, and every key with the
// prefix (the three secrets). The generic settings commands refuse them.
inline constexpr std::string_view kConfigKey = "password_managers";
inline constexpr std::string_view kOwnedKeyPrefix = "pwmanager.";
inline constexpr std::string_view kPrivateKeyKey = "pwmanager.passbolt.private_key";
inline constexpr std::string_view kPassphraseKey = "pwmanager.passbolt.passphrase";
inline constexpr std::string_view kTotpSecretKey = "pwmanager.passbolt.totp_secret";

inline constexpr std::string_view kVaultLockedMessage = "The vault is locked. Unlock Quorv first.";

// Defaults and bounds of the numbers.
inline constexpr std::uint32_t kDefaultTimeoutSecs = 60;
inline constexpr std::uint32_t kMinTimeoutSecs = 10;
inline constexpr std::uint32_t kMaxTimeoutSecs = 300;
inline constexpr std::uint32_t kDefaultRememberSecs = 900;
inline constexpr std::uint32_t kMaxRememberSecs = 28800;

std::uint32_t clamp_timeout_secs(std::uint32_t secs) noexcept;
std::uint32_t cap_remember_secs(std::uint32_t secs) noexcept;

// Where the credentials are kept: by Quorv (server address, key and maybe the passphrase in the
// vault), or in the passbolt program's own configuration on this computer.
enum class PassboltCredentials { Quorv, CliConfig };
BOOST_DESCRIBE_ENUM(PassboltCredentials, Quorv, CliConfig)
enum class MfaMode { None, TotpSecret };
BOOST_DESCRIBE_ENUM(MfaMode, None, TotpSecret)
enum class PassphraseMode { Ask, Stored };
BOOST_DESCRIBE_ENUM(PassphraseMode, Ask, Stored)

// The variant names the save's log line prints ("Quorv", "TotpSecret", ...).
std::string_view variant_name(PassboltCredentials v) noexcept;
std::string_view variant_name(MfaMode v) noexcept;
std::string_view variant_name(PassphraseMode v) noexcept;

// The Passbolt part of the stored record. `cli_path` is not stored with it: the loader fills it
// from this device's "device.json".
struct PassboltConfig {
    PassboltCredentials credentials = PassboltCredentials::Quorv;
    std::string server_address;
    std::optional<std::string> cli_path;
    MfaMode mfa_mode = MfaMode::None;
    std::uint32_t timeout_secs = kDefaultTimeoutSecs;
    std::optional<PassphraseMode> passphrase_mode;
    std::uint32_t passphrase_remember_secs = kDefaultRememberSecs;
    bool operator==(const PassboltConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(PassboltConfig, (),
                      (credentials, server_address, mfa_mode, timeout_secs, passphrase_mode,
                       passphrase_remember_secs))

// The stored record "password_managers".
struct PasswordManagersConfig {
    bool enabled = false;
    PassboltConfig passbolt;
    bool operator==(const PasswordManagersConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(PasswordManagersConfig, (), (enabled, passbolt))

// The record used when none is stored or the stored one cannot be read: like the field defaults,
// but with the passphrase mode set to "ask".
PasswordManagersConfig default_config();

// This device's settings ("device.json" in the "pwmanager" folder of the data directory).
struct DeviceSettings {
    std::optional<std::string> passbolt_cli_path;
    bool operator==(const DeviceSettings&) const = default;
};
BOOST_DESCRIBE_STRUCT(DeviceSettings, (), (passbolt_cli_path))

// What pwmanager_save_config receives as "config". Every text may hold a secret: the caller wipes
// the record once it is validated (`wipe_input`).
struct PassboltConfigInput {
    std::string server_address;
    std::optional<std::string> cli_path;
    PassboltCredentials credentials = PassboltCredentials::Quorv;
    MfaMode mfa_mode = MfaMode::None;
    std::optional<std::uint32_t> timeout_secs;
    std::optional<PassphraseMode> passphrase_mode;
    std::optional<std::uint32_t> passphrase_remember_secs;
    std::optional<std::string> private_key;
    std::optional<std::string> private_key_file;
    std::optional<std::string> passphrase;
    std::optional<std::string> totp_secret;
    bool clear_private_key = false;
    bool clear_passphrase = false;
    bool clear_totp_secret = false;
};
BOOST_DESCRIBE_STRUCT(PassboltConfigInput, (),
                      (server_address, cli_path, credentials, mfa_mode, timeout_secs, passphrase_mode,
                       passphrase_remember_secs, private_key, private_key_file, passphrase, totp_secret,
                       clear_private_key, clear_passphrase, clear_totp_secret))

struct PasswordManagersConfigInput {
    bool enabled = false;
    PassboltConfigInput passbolt;
};
BOOST_DESCRIBE_STRUCT(PasswordManagersConfigInput, (), (enabled, passbolt))

// Overwrites every text of the input with zeros and leaves it absent; numbers become absent and
// the clear flags false.
void wipe_input(PasswordManagersConfigInput& input) noexcept;

// What a save does to one stored secret. `ClearIfWasStored` (passphrase only) deletes the key when
// the previous effective passphrase mode was "stored" and leaves it alone otherwise.
namespace secret_update {
struct Keep {};
struct Clear {};
struct ClearIfWasStored {};
struct Set {
    crypto::SecretBytes value;
};
}  // namespace secret_update
using SecretUpdate = std::variant<secret_update::Keep, secret_update::Clear, secret_update::ClearIfWasStored,
                                  secret_update::Set>;

// The checked save: the new stored record (with the checked CLI path) and one update per secret.
struct ValidatedPasswordManagersInput {
    PasswordManagersConfig config;
    SecretUpdate private_key;
    SecretUpdate passphrase;
    SecretUpdate totp_secret;
};

// The effective settings: the stored record with this device's CLI path and the passphrase mode
// resolved (never unset), and the three stored secrets (absent when missing or empty). The secrets
// are wiped when the record is released.
struct PasswordManagerSettings {
    PasswordManagersConfig config;
    std::optional<crypto::SecretBytes> private_key;
    std::optional<crypto::SecretBytes> passphrase;
    std::optional<crypto::SecretBytes> totp_secret;

    const PassboltConfig& passbolt() const noexcept { return config.passbolt; }
    // The resolved mode ("ask" when unset).
    PassphraseMode passphrase_mode() const noexcept;
};

// The settings without any secret, as the front end sees them.
struct PassboltConfigView {
    std::optional<std::string> cli_path;
    PassboltCredentials credentials = PassboltCredentials::Quorv;
    std::string server_address;
    MfaMode mfa_mode = MfaMode::None;
    std::uint32_t timeout_secs = kDefaultTimeoutSecs;
    bool has_private_key = false;
    bool has_passphrase = false;
    bool has_totp_secret = false;
    PassphraseMode passphrase_mode = PassphraseMode::Ask;
    std::uint32_t passphrase_remember_secs = kDefaultRememberSecs;
    bool passphrase_cached = false;
    bool operator==(const PassboltConfigView&) const = default;
};
BOOST_DESCRIBE_STRUCT(PassboltConfigView, (),
                      (cli_path, credentials, server_address, mfa_mode, timeout_secs, has_private_key,
                       has_passphrase, has_totp_secret, passphrase_mode, passphrase_remember_secs,
                       passphrase_cached))

struct PasswordManagersConfigView {
    bool enabled = false;
    PassboltConfigView passbolt;
    bool operator==(const PasswordManagersConfigView&) const = default;
};
BOOST_DESCRIBE_STRUCT(PasswordManagersConfigView, (), (enabled, passbolt))

// One provider's state (pwmanager_status answers a list of one).
struct ProviderStatus {
    std::string id;
    std::string name;
    bool enabled = false;
    bool available = false;
    bool configured = false;
    std::optional<std::string> version;
    std::optional<std::string> detail;
    bool operator==(const ProviderStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProviderStatus, (), (id, name, enabled, available, configured, version, detail))

// One entry offered for picking.
struct PassboltEntry {
    std::string id;
    std::string name;
    std::optional<std::string> username;
    std::optional<std::string> uri;
    std::optional<std::string> folder_id;
    bool operator==(const PassboltEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(PassboltEntry, (), (id, name, username, uri, folder_id))

// The outcome of a connection test.
struct ConnectionTestResult {
    bool ok = false;
    std::uint32_t entries = 0;
    std::string message;
    bool operator==(const ConnectionTestResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(ConnectionTestResult, (), (ok, entries, message))

}  // namespace quorv::pwmanager

template <>
struct quorv::records::record_traits<quorv::pwmanager::PassboltCredentials> {
    static constexpr std::string_view names[] = {"quorv", "cli_config"};
};
template <>
struct quorv::records::record_traits<quorv::pwmanager::MfaMode> {
    static constexpr std::string_view names[] = {"none", "totp_secret"};
};
template <>
struct quorv::records::record_traits<quorv::pwmanager::PassphraseMode> {
    static constexpr std::string_view names[] = {"ask", "stored"};
};
template <>
struct quorv::records::record_traits<quorv::pwmanager::PassboltConfig> {
    static constexpr std::string_view name = "PassboltConfig";
    static constexpr std::string_view omit_empty[] = {"passphrase_mode"};
    static constexpr std::string_view defaults[] = {"credentials",     "server_address",
                                                    "mfa_mode",        "timeout_secs",
                                                    "passphrase_mode", "passphrase_remember_secs"};
};
template <>
struct quorv::records::record_traits<quorv::pwmanager::PasswordManagersConfig> {
    static constexpr std::string_view name = "PasswordManagersConfig";
    static constexpr std::string_view defaults[] = {"enabled", "passbolt"};
};
template <>
struct quorv::records::record_traits<quorv::pwmanager::DeviceSettings> {
    static constexpr std::string_view name = "DeviceSettings";
    static constexpr std::string_view defaults[] = {"passbolt_cli_path"};
};
template <>
struct quorv::records::record_traits<quorv::pwmanager::PassboltConfigInput> {
    static constexpr std::string_view name = "PassboltConfigInput";
    static constexpr std::string_view defaults[] = {"server_address",   "credentials",
                                                    "mfa_mode",         "clear_private_key",
                                                    "clear_passphrase", "clear_totp_secret"};
};
template <>
struct quorv::records::record_traits<quorv::pwmanager::PasswordManagersConfigInput> {
    static constexpr std::string_view name = "PasswordManagersConfigInput";
};
