// Loading the effective settings from the settings vault and storing a checked save.
#include "identity/vault_state.hpp"
#include "logging/log.hpp"
#include "pwmanager/config.hpp"
#include "settings/settings.hpp"

namespace quorv::pwmanager {

namespace asio = boost::asio;

namespace {

constexpr const char* kConfigStoreLog = "quorv_lib::pwmanager::config";

// A stored secret, or none when it is missing or empty.
asio::awaitable<std::optional<crypto::SecretBytes>> read_secret(vault::VaultManager& manager,
                                                                std::string key) {
    std::optional<crypto::SecretBytes> value = co_await settings::get_setting(manager, key);
    if (value && value->empty()) value.reset();
    co_return value;
}

asio::awaitable<Status> apply_secret_update(vault::VaultManager& manager, std::string key,
                                            SecretUpdate update, bool was_stored) {
    if (std::holds_alternative<secret_update::Set>(update)) {
        crypto::SecretBytes value = std::move(std::get<secret_update::Set>(update).value);
        Status stored = co_await settings::set_setting(manager, key, std::move(value));
        co_return stored;
    }
    const bool clear = std::holds_alternative<secret_update::Clear>(update) ||
                       (std::holds_alternative<secret_update::ClearIfWasStored>(update) && was_stored);
    if (!clear) co_return ok_status();
    Status deleted = co_await settings::delete_setting(manager, key);
    co_return deleted;
}

}  // namespace

asio::awaitable<Result<PasswordManagerSettings>> load_settings_locked(vault::VaultManager& manager,
                                                                      std::filesystem::path data_dir) {
    if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLockedMessage));
    const std::string config_key(kConfigKey);
    const std::string private_key_key(kPrivateKeyKey);
    const std::string passphrase_key(kPassphraseKey);
    const std::string totp_key(kTotpSecretKey);
    PasswordManagerSettings settings;
    std::optional<PasswordManagersConfig> stored;
    {
        std::optional<crypto::SecretBytes> text = co_await settings::get_setting(manager, config_key);
        if (text) stored = parse_stored_config(text->view());
    }
    settings.config = stored ? std::move(*stored) : default_config();
    settings.config.passbolt.cli_path = read_device_cli_path(data_dir);
    settings.private_key = co_await read_secret(manager, private_key_key);
    settings.passphrase = co_await read_secret(manager, passphrase_key);
    settings.totp_secret = co_await read_secret(manager, totp_key);
    if (!settings.config.passbolt.passphrase_mode)
        settings.config.passbolt.passphrase_mode =
            settings.passphrase ? PassphraseMode::Stored : PassphraseMode::Ask;
    co_return settings;
}

asio::awaitable<Result<PasswordManagerSettings>> load_password_manager_settings(SettingsStore store) {
    auto guard = co_await store.vault_lock->lock();
    Result<PasswordManagerSettings> loaded = co_await load_settings_locked(guard->manager, store.data_dir);
    co_return loaded;
}

asio::awaitable<Status> store_password_manager_settings(SettingsStore store,
                                                        ValidatedPasswordManagersInput validated) {
    const std::string json = stored_config_json(validated.config);
    const std::string config_key(kConfigKey);
    const std::string private_key_key(kPrivateKeyKey);
    const std::string passphrase_key(kPassphraseKey);
    const std::string totp_key(kTotpSecretKey);
    {
        auto guard = co_await store.vault_lock->lock();
        vault::VaultManager& manager = guard->manager;
        if (!manager.unlocked()) co_return make_error(Errc::locked, std::string(kVaultLockedMessage));

        // The passphrase mode in force before this save decides what "clear if it was stored" does.
        std::optional<PasswordManagersConfig> previous;
        {
            std::optional<crypto::SecretBytes> text = co_await settings::get_setting(manager, config_key);
            if (text) previous = parse_stored_config(text->view());
        }
        if (!previous) previous = default_config();
        bool was_stored = false;
        if (previous->passbolt.passphrase_mode) {
            was_stored = *previous->passbolt.passphrase_mode == PassphraseMode::Stored;
        } else {
            std::optional<crypto::SecretBytes> passphrase = co_await read_secret(manager, passphrase_key);
            was_stored = passphrase.has_value();
        }

        // Each update stands once made: a failure stops the later ones and the record.
        Status key_done = co_await apply_secret_update(manager, private_key_key,
                                                       std::move(validated.private_key), was_stored);
        if (!key_done) co_return key_done;
        Status passphrase_done = co_await apply_secret_update(manager, passphrase_key,
                                                              std::move(validated.passphrase), was_stored);
        if (!passphrase_done) co_return passphrase_done;
        Status totp_done =
            co_await apply_secret_update(manager, totp_key, std::move(validated.totp_secret), was_stored);
        if (!totp_done) co_return totp_done;
        crypto::SecretBytes record_text = crypto::SecretBytes::copy_of(json);
        Status record = co_await settings::set_setting(manager, config_key, std::move(record_text));
        if (!record) co_return record;
    }

    const std::filesystem::path device_path = device_settings_path(store.data_dir);
    const std::optional<std::string>& next = validated.config.passbolt.cli_path;
    std::optional<DeviceSettings> device = read_device_settings(device_path);
    std::optional<std::string> current = device ? device->passbolt_cli_path : std::nullopt;
    if (current != next) QUORV_CO_CHECK(save_device_settings(device_path, DeviceSettings{next}));

    const PassboltConfig& p = validated.config.passbolt;
    QLOG_INFO(kConfigStoreLog,
              "pwmanager: saved configuration enabled={} credentials={} mfa={} passphrase={} remember={}s",
              validated.config.enabled, variant_name(p.credentials), variant_name(p.mfa_mode),
              variant_name(p.passphrase_mode.value_or(PassphraseMode::Ask)),
              cap_remember_secs(p.passphrase_remember_secs));
    co_return ok_status();
}

}  // namespace quorv::pwmanager
