// Loading and storing the password-manager settings: the one loader every password-manager
// operation takes its settings from, the stored record's reader and writer, this device's
// "device.json", and the view shown to the front end.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "pwmanager/config_records.hpp"
#include "pwmanager/config_validate.hpp"
#include "runtime/async_mutex.hpp"

namespace quorv::vault {
class VaultManager;
}
namespace quorv::identity {
struct VaultState;
}

namespace quorv::pwmanager {

// Where the settings are kept: the vault store behind its lock (the records of the settings vault)
// and the data directory holding this device's "device.json". The caller builds it from whatever
// owns the two; both are shared, so a copy stays valid for the whole of a call.
struct SettingsStore {
    std::shared_ptr<runtime::Mutex<identity::VaultState>> vault_lock;
    std::filesystem::path data_dir;
};

// The effective settings: takes the vault lock of `store` for the read and releases it before
// returning. Fails with "The vault is locked. Unlock Quorv first." when no vault is unlocked.
boost::asio::awaitable<Result<PasswordManagerSettings>> load_password_manager_settings(SettingsStore store);

// The same steps for a caller that already holds the vault lock (`manager` is the locked store)
// and names the data directory itself.
boost::asio::awaitable<Result<PasswordManagerSettings>> load_settings_locked(vault::VaultManager& manager,
                                                                             std::filesystem::path data_dir);

// The body of a save once the input is checked: under one hold of the vault lock of `store`, the
// three secret updates and then the record; after the lock, this device's "device.json" when its
// CLI path changes; then the log line. Fails with "The vault is locked. Unlock Quorv first.", a
// vault error's sentence (updates made before it stay made) or the device file's sentence. Caches
// and remembered passphrases are the caller's.
boost::asio::awaitable<Status> store_password_manager_settings(SettingsStore store,
                                                               ValidatedPasswordManagersInput validated);

// The stored record from its JSON text, with the bounds applied; nothing (and a warning naming the
// reader's reason) when it cannot be read.
std::optional<PasswordManagersConfig> parse_stored_config(std::string_view text);
// The stored record as compact JSON (never the CLI path, never a secret).
std::string stored_config_json(const PasswordManagersConfig& config);

// "<data_dir>/pwmanager/device.json".
std::filesystem::path device_settings_path(const std::filesystem::path& data_dir);
// The device settings; nothing when the file cannot be read (silently) or is not valid (with a
// warning).
std::optional<DeviceSettings> read_device_settings(const std::filesystem::path& path);
// The stored CLI path when its trimmed text is not empty.
std::optional<std::string> read_device_cli_path(const std::filesystem::path& data_dir);
// Writes the file whole (temporary "device.json.tmp", then renamed over it).
Status save_device_settings(const std::filesystem::path& path, const DeviceSettings& settings);

// Whether a passphrase asked for these settings is still remembered.
using PassphraseProbe = std::function<bool(const PasswordManagerSettings&)>;
PasswordManagersConfigView build_config_view(const PasswordManagerSettings& settings,
                                             const PassphraseProbe& probe);

}  // namespace quorv::pwmanager
