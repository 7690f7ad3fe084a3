// The MCP server's stored choices, one record each in `__settings__`: mcp_enabled, mcp_port,
// mcp_agent, mcp_mode and mcp_bearer_token. A locked vault reads as absent and takes no write.
#include <array>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "crypto/secret_bytes.hpp"
#include "ipc/mcp/commands.hpp"
#include "logging/log.hpp"
#include "settings/settings.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::mcp_cmd {

boost::asio::awaitable<std::optional<std::string>> read_mcp_setting(state::AppState& state, std::string key) {
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return std::nullopt;
    std::optional<std::string> vault_id = settings::find_settings_vault(manager);
    if (!vault_id) co_return std::nullopt;
    std::optional<crypto::SecretBytes> value =
        co_await settings::read_setting(manager, *vault_id, std::move(key));
    if (!value || value->view().empty()) co_return std::nullopt;
    co_return std::string(value->view());
}

boost::asio::awaitable<Status> write_mcp_setting(state::AppState& state, std::string key, std::string value,
                                                 std::string_view failure_text) {
    crypto::SecretBytes payload = crypto::SecretBytes::copy_of(value);
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return ok_status();
    const std::string name = key;
    auto failed = [&](const std::string& cause) {
        std::string text = failure_text.empty() ? "Could not persist MCP setting " + name + ": " + cause
                                                : std::string(failure_text) + cause;
        QLOG_WARN(kLogTarget, "{}", text);
        return make_error(std::move(text));
    };
    // The settings vault is made when the store has none yet, as for every other setting.
    Result<std::string> vault_id = co_await settings::settings_vault_id(manager);
    if (!vault_id) co_return failed(vault_id.message());
    Status written =
        co_await settings::write_setting(manager, std::move(*vault_id), std::move(key), std::move(payload));
    if (!written) co_return failed(written.message());
    co_return ok_status();
}

std::string generate_mcp_token() {
    std::array<std::uint8_t, 32> bytes{};
    crypto::fill_random(bytes);
    std::string text = crypto::base64_encode(bytes);
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

}  // namespace quorv::ipc::mcp_cmd
