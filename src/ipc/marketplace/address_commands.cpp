// The registry address commands: the address in memory under its own lock, the stored one in the
// settings vault under the vault lock, never both at once. A locked vault stores and reads
// nothing; that is no error.
#include "crypto/secret_bytes.hpp"
#include "ipc/marketplace/commands.hpp"
#include "ipc/marketplace/slot.hpp"
#include "logging/log.hpp"
#include "plugin/marketplace.hpp"
#include "settings/settings.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::marketplace_cmd {

namespace {

boost::asio::awaitable<std::string> current_url(state::AppState& state) {
    auto guard = co_await state.plugin_registry_url->read();
    co_return *guard;
}

boost::asio::awaitable<void> replace_url(state::AppState& state, std::string url) {
    auto guard = co_await state.plugin_registry_url->write();
    *guard = std::move(url);
}

}  // namespace

Task<std::string> marketplace_get_url(state::AppState& state) {
    auto reading = current_url(state);
    co_return co_await std::move(reading);
}

Task<void> marketplace_set_url(state::AppState& state, MarketplaceSetUrlArgs& args) {
    if (!plugin::is_http_url(args.url))
        co_return make_error(Errc::invalid_argument, "Marketplace URL must be http(s)");
    auto replacing = replace_url(state, args.url);
    co_await std::move(replacing);

    crypto::SecretBytes value = crypto::SecretBytes::copy_of(args.url);
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return ok_status();
    auto finding = settings::settings_vault_id(manager);
    QUORV_CO_TRY(std::string vault_id, co_await std::move(finding));
    auto writing = settings::write_setting(manager, std::move(vault_id), kUrlSetting, std::move(value));
    QUORV_CO_CHECK(co_await std::move(writing));
    QLOG_INFO(kLogTarget, "Persisted marketplace registry URL");
    co_return ok_status();
}

Task<std::string> marketplace_load_url(state::AppState& state) {
    std::optional<std::string> stored;
    {
        auto vault = co_await state.vault_lock->lock();
        vault::VaultManager& manager = vault->manager;
        if (manager.unlocked()) {
            if (std::optional<std::string> vault_id = settings::find_settings_vault(manager)) {
                auto reading = settings::read_setting(manager, std::move(*vault_id), kUrlSetting);
                std::optional<crypto::SecretBytes> value = co_await std::move(reading);
                if (value) stored = std::string(value->view());
            }
        }
    }
    if (stored) {
        if (plugin::is_http_url(*stored)) {
            auto replacing = replace_url(state, *stored);
            co_await std::move(replacing);
            co_return *stored;
        }
        QLOG_WARN(kLogTarget, "Persisted marketplace URL rejected, keeping current value");
    }
    auto reading = current_url(state);
    co_return co_await std::move(reading);
}

Task<void> marketplace_reset_url(state::AppState& state) {
    auto replacing = replace_url(state, state.slot<MarketplaceSlot>().get()->default_url());
    co_await std::move(replacing);
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return ok_status();
    auto deleting = settings::delete_setting(manager, kUrlSetting);
    co_return co_await std::move(deleting);
}

}  // namespace quorv::ipc::marketplace_cmd
