// The settings area: single settings of the internal settings vault addressed by key, and the AI
// assistant's three settings as one record. Values are secrets: they pass in wiped buffers and
// only keys reach the log.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/json_of.hpp"
#include "dispatch/secret_text.hpp"
#include "settings/ai_settings.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::settings_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;
using dispatch::SecretText;

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::settings_commands";
inline constexpr std::string_view kReservedKeySentence =
    "This setting is managed in Settings → Password managers";
inline constexpr std::string_view kKeptKeySentence =
    "The AI API key stays in the back end: it can be replaced or removed, not read back.";
inline constexpr std::string_view kLockedForWrite = "Vault is locked. Set a master password first.";

// The password-manager integration's keys: its configuration and anything under "pwmanager.".
bool is_reserved_key(std::string_view key) noexcept;

struct SettingKeyArgs {
    std::string key;
};
BOOST_DESCRIBE_STRUCT(SettingKeyArgs, (), (key))

struct SettingValueArgs {
    std::string key;
    SecretText value;
};
BOOST_DESCRIBE_STRUCT(SettingValueArgs, (), (key, value))

struct AiSettingsArgs {
    settings::AiSettings settings;
};
BOOST_DESCRIBE_STRUCT(AiSettingsArgs, (), (settings))

// The AI settings: the address and the model, and whether a key is stored (never the key); all
// null and no key while the vault is locked or has no settings vault.
Task<dispatch::JsonOf<settings::AiSettingsView>> settings_get_all(state::AppState& state);
// The value, or null (never stored, unreadable, locked vault).
Task<std::optional<SecretText>> settings_get(state::AppState& state, SettingKeyArgs& args);
Task<void> settings_set(state::AppState& state, SettingValueArgs& args);
Task<void> settings_delete(state::AppState& state, SettingKeyArgs& args);
// Writes the members that hold text, in member order; the first failure stops it.
Task<void> settings_save_all(state::AppState& state, AiSettingsArgs& args);

}  // namespace quorv::ipc::settings_cmd
