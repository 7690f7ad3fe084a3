/*
 * Keeps the sharing configuration in memory and mirrors it to two vault settings while the vault
 * is unlocked. The changing commands write the memory first, let go of that lock, then take the
 * vault lock to store; loading runs the other way, from vault to memory. A command that succeeds
 * answers with a copy of the configuration.
 */
#include <optional>
#include <string>
#include <utility>

#include "crypto/secret_bytes.hpp"
#include "ipc/share/commands.hpp"
#include "logging/log.hpp"
#include "records/records.hpp"
#include "settings/settings.hpp"

namespace quorv::ipc::share_cmd {

namespace asio = boost::asio;
using crypto::SecretBytes;
using share::IceSettings;

namespace {

// The configuration as it stands; the caller may hold the vault lock (taken first).
asio::awaitable<IceSettings> current(state::AppState& state) {
    // The copy is made while the read guard lives, so the flag and the servers belong to one
    // moment.
    auto settings = co_await state.share_settings->read();
    co_return IceSettings(*settings);
}

// "On" is stored as "true", "off" as the absence of the key, which `share_load` takes as no change
// to the flag.
asio::awaitable<Status> store_enabled(vault::VaultManager& manager, bool enabled) {
    if (enabled)
        co_return co_await settings::set_setting(manager, std::string(kEnabledKey),
                                                 SecretBytes::copy_of("true"));
    co_return co_await settings::delete_setting(manager, std::string(kEnabledKey));
}

// Keeps a missing setting (nullopt) apart from one stored empty (an empty string).
std::optional<std::string> text_of(const std::optional<SecretBytes>& value) {
    if (!value) return std::nullopt;
    return std::string(value->view());
}

}  // namespace

Task<IceSettings> share_get_config(state::AppState& state) {
    co_return co_await current(state);
}

Task<IceSettings> share_set_enabled(state::AppState& state, ShareEnabledArgs& args) {
    const bool enabled = args.enabled;
    {
        // This guard must end with the block: `current` below reads under the same lock and would
        // wait for it, and the vault lock may not be taken while it is held.
        auto settings = co_await state.share_settings->write();
        settings->enabled = enabled;
    }
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (manager.unlocked()) {
        // A failure to store ends the command with its error, while the change in memory stays in
        // force.
        QUORV_CO_CHECK(co_await store_enabled(manager, enabled));
        QLOG_INFO(kLogTarget, "Persisted sharing enabled={}", enabled);
    }
    co_return co_await current(state);
}

Task<IceSettings> share_set_ice_servers(state::AppState& state, IceServersArgs& args) {
    std::vector<share::IceServer> servers = share::normalize_ice_servers(std::move(args.servers));
    // Checks the normalised list, the form that is kept; a refused one returns before memory or
    // vault is touched.
    QUORV_CO_CHECK(share::validate_ice_servers(servers));
    {
        auto settings = co_await state.share_settings->write();
        // Copied, not moved: the same list is turned into JSON for the vault below.
        settings->iceServers = servers;
    }
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (manager.unlocked()) {
        QUORV_CO_TRY(std::string text, records::try_to_json(servers));
        QUORV_CO_CHECK(
            co_await settings::set_setting(manager, std::string(kIceServersKey), SecretBytes::copy_of(text)));
        QLOG_INFO(kLogTarget, "Persisted {} ICE server(s)", servers.size());
    }
    co_return co_await current(state);
}

Task<IceSettings> share_reset_ice_servers(state::AppState& state) {
    {
        // Built before the lock is taken, so the guard covers only the move.
        std::vector<share::IceServer> defaults = share::default_ice_servers();
        auto settings = co_await state.share_settings->write();
        settings->iceServers = std::move(defaults);
    }
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (manager.unlocked())
        QUORV_CO_CHECK(co_await settings::delete_setting(manager, std::string(kIceServersKey)));
    co_return co_await current(state);
}

Task<IceSettings> share_load(state::AppState& state) {
    std::optional<std::string> enabled;
    std::optional<std::string> servers;
    {
        // Both texts are read under one hold of the vault lock, which ends before the settings are
        // locked. While the vault is locked they stay empty and the state is left as it is.
        auto vault = co_await state.vault_lock->lock();
        vault::VaultManager& manager = vault->manager;
        if (manager.unlocked()) {
            enabled = text_of(co_await settings::get_setting(manager, std::string(kEnabledKey)));
            servers = text_of(co_await settings::get_setting(manager, std::string(kIceServersKey)));
        }
    }
    auto settings = co_await state.share_settings->write();
    // The comparison is exact: "true" gives true, while "TRUE" or "1" gives false.
    if (enabled) settings->enabled = *enabled == "true";
    if (servers) settings->iceServers = share::load_ice_servers(*servers);
    // Copies through the guard still held here; calling `current` instead would wait for this very
    // lock.
    co_return IceSettings(*settings);
}

}  // namespace quorv::ipc::share_cmd
