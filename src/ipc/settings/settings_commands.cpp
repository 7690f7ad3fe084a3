#include <array>
#include <utility>

#include "core/wipe.hpp"
#include "crypto/secret_bytes.hpp"
#include "ipc/settings/commands.hpp"
#include "logging/log.hpp"
#include "records/json_text.hpp"
#include "settings/settings.hpp"
#include "text/utf8.hpp"
#include "vault/errors.hpp"
#include "vault/limits.hpp"

namespace quorv::ipc::settings_cmd {

namespace asio = boost::asio;
using crypto::SecretBytes;

bool is_reserved_key(std::string_view key) noexcept {
    return key == "password_managers" || key.starts_with("pwmanager.");
}

namespace {

Error reserved_key() {
    return make_error(std::string(kReservedKeySentence));
}

// A stored value as a JSON string (its bytes are UTF-8: the reader checked), or null.
void append_value(std::string& out, const std::optional<SecretBytes>& value) {
    if (value)
        records::append_escaped(out, value->view());
    else
        out += "null";
}

// The key is stored for one chat address: when the address changes, the key is removed, so that
// it never goes to an address it was not given for. `url` is the address about to be stored
// (empty when it is removed).
asio::awaitable<Status> drop_key_for_other_address(vault::VaultManager& manager, const std::string& vault_id,
                                                   std::string_view url) {
    std::optional<SecretBytes> stored =
        co_await settings::read_setting(manager, vault_id, std::string(settings::kAiSettingKeys[1]));
    const std::string_view before = stored ? text::trim_white_space(stored->view()) : std::string_view();
    if (before == text::trim_white_space(url)) co_return ok_status();
    std::optional<SecretBytes> key =
        co_await settings::read_setting(manager, vault_id, std::string(settings::kAiSettingKeys[0]));
    if (!key) co_return ok_status();
    QUORV_CO_CHECK(
        co_await settings::remove_setting(manager, vault_id, std::string(settings::kAiSettingKeys[0])));
    QLOG_INFO(kLogTarget, "Removed the AI API key: the chat address it was stored for changed");
    co_return ok_status();
}

}  // namespace

Task<dispatch::JsonOf<settings::AiSettingsView>> settings_get_all(state::AppState& state) {
    std::array<std::optional<SecretBytes>, settings::kAiSettingKeys.size()> values;
    {
        auto vault = co_await state.vault_lock->lock();
        vault::VaultManager& manager = vault->manager;
        std::optional<std::string> vault_id =
            manager.unlocked() ? settings::find_settings_vault(manager) : std::nullopt;
        if (vault_id) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                std::string key(settings::kAiSettingKeys[i]);
                values[i] = co_await settings::read_setting(manager, *vault_id, std::move(key));
            }
        }
    }
    constexpr std::string_view kMembers[] = {R"({"openrouterApiKey":)", R"(,"openrouterUrl":)",
                                             R"(,"defaultAiModel":)"};
    dispatch::JsonOf<settings::AiSettingsView> reply;
    // The key is never sent: the page learns only whether one is stored.
    const bool key_set = values[0] && !values[0]->view().empty();
    values[0].reset();
    for (std::size_t i = 0; i < values.size(); ++i) {
        reply.json += kMembers[i];
        append_value(reply.json, values[i]);
    }
    reply.json += key_set ? R"(,"hasOpenrouterApiKey":true})" : R"(,"hasOpenrouterApiKey":false})";
    co_return reply;
}

Task<std::optional<SecretText>> settings_get(state::AppState& state, SettingKeyArgs& args) {
    if (is_reserved_key(args.key)) co_return reserved_key();
    if (args.key == settings::kAiSettingKeys[0]) co_return make_error(std::string(kKeptKeySentence));
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return std::optional<SecretText>();
    std::optional<std::string> vault_id = settings::find_settings_vault(manager);
    if (!vault_id) co_return std::optional<SecretText>();
    std::optional<SecretBytes> value = co_await settings::read_setting(manager, *vault_id, args.key);
    if (!value) co_return std::optional<SecretText>();
    co_return std::optional<SecretText>(SecretText(std::string(value->view())));
}

Task<void> settings_set(state::AppState& state, SettingValueArgs& args) {
    if (is_reserved_key(args.key)) co_return reserved_key();
    // The key names the setting's record: a name, held to the store's length for names.
    QUORV_CO_CHECK(vault::check_length("Setting key", args.key, vault::kMaxNameChars));
    SecretBytes value = SecretBytes::copy_of(args.value.view());
    args.value = SecretText();
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return make_error(std::string(kLockedForWrite));
    QUORV_CO_TRY(std::string vault_id, co_await settings::settings_vault_id(manager));
    if (args.key == settings::kAiSettingKeys[1])
        QUORV_CO_CHECK(co_await drop_key_for_other_address(manager, vault_id, value.view()));
    QUORV_CO_CHECK(
        co_await settings::write_setting(manager, std::move(vault_id), args.key, std::move(value)));
    QLOG_INFO(kLogTarget, "Saved setting: {}", args.key);
    co_return ok_status();
}

Task<void> settings_delete(state::AppState& state, SettingKeyArgs& args) {
    if (is_reserved_key(args.key)) co_return reserved_key();
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return vault::errors::locked();
    std::optional<std::string> vault_id = settings::find_settings_vault(manager);
    if (!vault_id) co_return ok_status();
    if (args.key == settings::kAiSettingKeys[1])
        QUORV_CO_CHECK(co_await drop_key_for_other_address(manager, *vault_id, {}));
    // A key without a record is no failure; a failure of the store is the user's to see.
    QUORV_CO_CHECK(co_await settings::remove_setting(manager, std::move(*vault_id), args.key));
    QLOG_INFO(kLogTarget, "Deleted setting: {}", args.key);
    co_return ok_status();
}

Task<void> settings_save_all(state::AppState& state, AiSettingsArgs& args) {
    // The members go to wiped buffers at once; the argument record's copies are wiped here.
    settings::AiSettings& given = args.settings;
    std::array<std::optional<std::string>*, 3> members = {&given.openrouterApiKey, &given.openrouterUrl,
                                                          &given.defaultAiModel};
    std::array<std::optional<SecretBytes>, 3> values;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!*members[i]) continue;
        values[i] = SecretBytes::copy_of(**members[i]);
        wipe(**members[i]);
    }
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return make_error(std::string(kLockedForWrite));
    QUORV_CO_TRY(std::string vault_id, co_await settings::settings_vault_id(manager));
    // A new address without a key of its own drops the old key (written below when given).
    if (values[1]) QUORV_CO_CHECK(co_await drop_key_for_other_address(manager, vault_id, values[1]->view()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) continue;
        std::string key(settings::kAiSettingKeys[i]);
        QUORV_CO_CHECK(
            co_await settings::write_setting(manager, vault_id, std::move(key), std::move(*values[i])));
    }
    QLOG_INFO(kLogTarget, "Saved all settings");
    co_return ok_status();
}

}  // namespace quorv::ipc::settings_cmd
