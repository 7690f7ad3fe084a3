// Both commands run their one HTTP exchange on the blocking pool, with the addresses and extra
// certificates of the state's AiOptions slot (the built-in model list unless the launcher replaced
// it), and the API key read from the settings vault for the call (the page never holds it).
#include <optional>
#include <utility>

#include "core/wipe.hpp"
#include "crypto/secret_bytes.hpp"
#include "ipc/ai/commands.hpp"
#include "runtime/blocking.hpp"
#include "settings/ai_settings.hpp"
#include "settings/settings.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::ai_cmd {

namespace {

// The stored key, or none when the vault is locked, has no settings vault or no (or an empty) key.
boost::asio::awaitable<std::optional<crypto::SecretBytes>> stored_key(state::AppState& state) {
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return std::nullopt;
    std::optional<std::string> vault_id = settings::find_settings_vault(manager);
    if (!vault_id) co_return std::nullopt;
    std::optional<crypto::SecretBytes> key =
        co_await settings::read_setting(manager, *vault_id, std::string(settings::kAiSettingKeys[0]));
    if (!key || key->view().empty()) co_return std::nullopt;
    co_return key;
}

}  // namespace

Task<std::string> ai_chat(state::AppState& state, AiChatArgs& args) {
    std::optional<crypto::SecretBytes> key = co_await stored_key(state);
    if (!key) co_return make_error(Errc::invalid_argument, std::string(kNoApiKey));
    const ai::AiOptions options = state.slot<ai::AiOptions>();
    ai::AiChatRequest request{std::move(args.request.url), std::string(key->view()),
                              std::move(args.request.model), std::move(args.request.messages)};
    auto answer =
        co_await runtime::run_blocking([&request, &options] { return ai::ai_chat(request, options); });
    wipe(request.apiKey);
    co_return answer;
}

Task<std::vector<ai::ModelInfo>> ai_fetch_models(state::AppState& state) {
    std::optional<crypto::SecretBytes> key = co_await stored_key(state);
    if (!key) co_return make_error(Errc::invalid_argument, std::string(kNoApiKey));
    const ai::AiOptions options = state.slot<ai::AiOptions>();
    ai::AiFetchModelsRequest request{std::string(key->view())};
    auto answer = co_await runtime::run_blocking(
        [&request, &options] { return ai::ai_fetch_models(request, options); });
    wipe(request.apiKey);
    co_return answer;
}

}  // namespace quorv::ipc::ai_cmd
