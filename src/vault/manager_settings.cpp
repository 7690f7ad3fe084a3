// The application settings record "app_settings" in the vault mapped to __settings__: reading
// falls back to the defaults whenever that vault cannot be used; saving reports it.
#include "logging/log.hpp"
#include "vault/errors.hpp"
#include "vault/manager.hpp"
#include "vault/manager_detail.hpp"

namespace quorv::vault {

namespace asio = boost::asio;
using detail::kTarget;

namespace {
constexpr const char* kSettingsVault = "__settings__";
// Saved settings are found again only through these exact strings, so changing either one makes an
// existing record look absent.
constexpr const char* kSettingsName = "app_settings";
constexpr const char* kFindSettings = "SELECT id FROM secrets WHERE name = ?";
}  // namespace

// Looks the record up by name and answers with its id. An empty string means that nothing has been
// saved yet, which is not an error; a failed query is passed on as one. The query has no ORDER BY,
// so if two rows carried the name, whichever came first would be used.
asio::awaitable<Result<std::string>> VaultManager::settings_record_id(OpenVault& vault) {
    QUORV_CO_TRY(DbRows rows,
                 co_await vault_conn_read(vault, access_, kFindSettings, params(std::string(kSettingsName))));
    if (rows.empty()) co_return std::string();
    co_return rows[0].text(0);
}

// Defaults are returned when the name has no id, the vault is not open, it has no master key, or
// no record exists. Past those checks a failed query, a failed read_secret or text that does not
// parse is returned as an error, so a damaged record is not mistaken for fresh settings.
asio::awaitable<Result<AppSettings>> VaultManager::get_app_settings() {
    std::vector<std::string> names;
    for (const auto& [name, id] : vault_names_) names.push_back(name);
    auto id = vault_id_by_name(kSettingsVault);
    if (!id) {
        QLOG_WARN(kTarget, "Settings vault not available: {}. vault_names keys: {}", id.message(),
                  detail::quoted_list(names));
        co_return AppSettings{};
    }
    // The name map and the map of open vaults are separate, so a name that resolves does not prove
    // the vault is open.
    OpenVault* vault = open_vault(*id);
    if (!vault) {
        QLOG_WARN(kTarget, "Settings vault {} not in vaults HashMap. Available: {}", *id,
                  detail::quoted_list(open_vault_ids()));
        co_return AppSettings{};
    }
    // A vault can be open without its key: open_vault_databases registers one with no master_key
    // set.
    if (!vault->master_key) {
        QLOG_WARN(kTarget, "Settings vault {} is not unlocked", *id);
        co_return AppSettings{};
    }
    QUORV_CO_TRY(std::string record_id, co_await settings_record_id(*vault));
    if (record_id.empty()) co_return AppSettings{};
    QUORV_CO_TRY(crypto::SecretBytes payload, co_await read_secret(*id, record_id));
    auto parsed = parse_app_settings(payload.view());
    // Wiped before the parse result is looked at, so the failing path clears the plaintext as
    // well.
    payload.wipe();
    if (!parsed) co_return errors::serialization(parsed.message());
    co_return std::move(parsed).value();
}

// Makes the same three checks as get_app_settings, but each one ends in an error, since a silent
// return would lose the user's changes.
asio::awaitable<Status> VaultManager::save_app_settings(const AppSettings& settings) {
    std::vector<std::string> names;
    for (const auto& [name, vid] : vault_names_) names.push_back(name);
    auto id = vault_id_by_name(kSettingsVault);
    if (!id) {
        QLOG_ERROR(kTarget, "Cannot save settings: vault not available. vault_names keys: {}",
                   detail::quoted_list(names));
        co_return std::move(id).error();
    }
    OpenVault* vault = open_vault(*id);
    if (!vault) {
        QLOG_ERROR(kTarget, "Cannot save settings: vault {} not in vaults HashMap. Available: {}", *id,
                   detail::quoted_list(open_vault_ids()));
        co_return errors::vault_not_found(*id);
    }
    if (!vault->master_key) {
        QLOG_ERROR(kTarget, "Cannot save settings: vault {} is not unlocked", *id);
        co_return errors::vault_not_unlocked(*id);
    }
    // Declared outside the block so that it outlives the plain JSON string, which is overwritten
    // and destroyed at the closing brace.
    crypto::SecretBytes payload;
    {
        std::string json = app_settings_json(settings);
        payload = crypto::SecretBytes::copy_of(json);
        std::fill(json.begin(), json.end(), '\0');
    }
    // Looking first keeps a single record under the name. Creating on each save would pile up rows
    // of which settings_record_id reads just one.
    QUORV_CO_TRY(std::string record_id, co_await settings_record_id(*vault));
    if (!record_id.empty()) {
        QUORV_CO_CHECK(co_await update_secret(*id, record_id, std::move(payload)));
    } else {
        QUORV_CO_TRY(
            std::string created,
            co_await create_secret(*id, kSettingsName, SecretCategory::Kind::setting, std::move(payload)));
        (void)created;
    }
    QLOG_INFO(kTarget, "Settings saved successfully to vault {}", *id);
    co_return ok_status();
}

}  // namespace quorv::vault
