#include "plugin/storage.hpp"

#include "crypto/random.hpp"
#include "crypto/secret_bytes.hpp"
#include "records/records.hpp"
#include "text/utf8.hpp"

namespace quorv::plugin {

namespace asio = boost::asio;

namespace {

std::optional<std::string> plugins_vault_id(const vault::VaultManager& manager) {
    if (auto open = manager.find_vault_id(kPluginsVaultName)) return open;
    const auto& stored = manager.internal_vault_ids();
    if (auto it = stored.find(std::string(kPluginsVaultName)); it != stored.end()) return it->second;
    return std::nullopt;
}

}  // namespace

asio::awaitable<Result<std::vector<PluginConfig>>> load_plugin_configs(vault::VaultManager& manager) {
    std::vector<PluginConfig> configs;
    const std::optional<std::string> vault_id = plugins_vault_id(manager);
    if (!vault_id) co_return configs;
    if (!manager.is_open(*vault_id)) {
        auto opening = manager.open_vault_databases(*vault_id);
        (void)co_await std::move(opening);
    }
    auto listing = manager.list_secrets(*vault_id);
    Result<std::vector<vault::SecretMeta>> metas = co_await std::move(listing);
    if (!metas) co_return metas.error();
    for (const vault::SecretMeta& meta : *metas) {
        auto reading = manager.read_secret(*vault_id, meta.id);
        Result<crypto::SecretBytes> content = co_await std::move(reading);
        if (!content) continue;
        if (!text::is_valid_utf8(content->view())) continue;
        Result<PluginConfig> config = records::from_json<PluginConfig>(content->view());
        if (config) configs.push_back(std::move(*config));
    }
    co_return configs;
}

asio::awaitable<Result<std::optional<PluginConfig>>> get_plugin_config(vault::VaultManager& manager,
                                                                       std::string plugin_id) {
    auto loading = load_plugin_configs(manager);
    Result<std::vector<PluginConfig>> configs = co_await std::move(loading);
    if (!configs) co_return configs.error();
    for (PluginConfig& config : *configs)
        if (config.id == plugin_id) co_return std::optional<PluginConfig>(std::move(config));
    co_return std::optional<PluginConfig>{};
}

asio::awaitable<Status> save_plugin_config(vault::VaultManager& manager, PluginConfig config) {
    std::string vault_id;
    if (std::optional<std::string> known = plugins_vault_id(manager)) {
        auto opening = manager.open_vault_databases(*known);
        (void)co_await std::move(opening);
        auto unwrapping = manager.unwrap_master_dek(*known);
        QUORV_CO_CHECK(co_await std::move(unwrapping));
        vault_id = *known;
    } else {
        auto creating = manager.create_vault(std::string(kPluginsVaultName),
                                             vault::VaultType{vault::vault_type::Private{}});
        QUORV_CO_TRY(vault::VaultInfo created, co_await std::move(creating));
        vault_id = created.id;
    }
    const std::string json = records::to_json(config);
    auto listing = manager.list_secrets(vault_id);
    QUORV_CO_TRY(std::vector<vault::SecretMeta> metas, co_await std::move(listing));
    for (const vault::SecretMeta& meta : metas) {
        if (meta.name != config.id) continue;
        auto updating = manager.update_secret(vault_id, meta.id, crypto::SecretBytes::copy_of(json));
        co_return co_await std::move(updating);
    }
    auto putting = manager.put_secret(vault_id, crypto::random_uuid_v4(), config.id,
                                      vault::SecretCategory::custom(std::string(kConfigCategory)),
                                      crypto::SecretBytes::copy_of(json));
    co_return co_await std::move(putting);
}

asio::awaitable<Status> delete_plugin_config(vault::VaultManager& manager, std::string plugin_id) {
    const std::optional<std::string> vault_id = plugins_vault_id(manager);
    if (!vault_id) co_return ok_status();
    auto opening = manager.open_vault_databases(*vault_id);
    (void)co_await std::move(opening);
    auto unwrapping = manager.unwrap_master_dek(*vault_id);
    QUORV_CO_CHECK(co_await std::move(unwrapping));
    auto listing = manager.list_secrets(*vault_id);
    QUORV_CO_TRY(std::vector<vault::SecretMeta> metas, co_await std::move(listing));
    for (const vault::SecretMeta& meta : metas) {
        if (meta.name != plugin_id) continue;
        auto deleting = manager.delete_secret(*vault_id, meta.id);
        QUORV_CO_CHECK(co_await std::move(deleting));
    }
    co_return ok_status();
}

}  // namespace quorv::plugin
