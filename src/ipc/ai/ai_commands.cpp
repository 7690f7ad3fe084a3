// Both commands run their one HTTP exchange on the blocking pool, with the addresses and extra
// certificates of the state's AiOptions slot (the built-in model list unless the launcher replaced
// it), and the API key read from the settings vault for the call (the page never holds it). The key
// goes to the chat address stored with it only.
#include <optional>
#include <utility>

#include "core/wipe.hpp"
#include "crypto/secret_bytes.hpp"
#include "ipc/ai/commands.hpp"
#include "runtime/blocking.hpp"
#include "settings/ai_settings.hpp"
#include "settings/settings.hpp"
#include "state/app_state.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::ai_cmd {

namespace {

// The stored key (none when the vault is locked, has no settings vault or no, or an empty, key)
// and the chat address stored with it (empty when none is).
struct StoredKey {
    std::optional<crypto::SecretBytes> key;
    std::string url;
};

boost::asio::awaitable<StoredKey> stored_key(state::AppState& state) {
    StoredKey out;
    auto vault = co_await state.vault_lock->lock();
    vault::VaultManager& manager = vault->manager;
    if (!manager.unlocked()) co_return out;
    std::optional<std::string> vault_id = settings::find_settings_vault(manager);
    if (!vault_id) co_return out;
    std::optional<crypto::SecretBytes> key =
        co_await settings::read_setting(manager, *vault_id, std::string(settings::kAiSettingKeys[0]));
    if (key && !key->view().empty()) out.key = std::move(key);
    std::optional<crypto::SecretBytes> url =
        co_await settings::read_setting(manager, *vault_id, std::string(settings::kAiSettingKeys[1]));
    if (url) out.url = std::string(text::trim_white_space(url->view()));
    co_return out;
}

}  // namespace

Task<std::string> ai_chat(state::AppState& state, AiChatArgs& args) {
    StoredKey stored = co_await stored_key(state);
    if (!stored.key) co_return make_error(Errc::invalid_argument, std::string(kNoApiKey));
    const ai::AiOptions options = state.slot<ai::AiOptions>();
    // The key goes only to the address stored with it (the service's own when none is): a chat to
    // any other address is sent without it.
    const std::string_view bound = stored.url.empty() ? std::string_view(options.chat_url) : stored.url;
    const bool to_bound = text::trim_white_space(args.request.url) == bound;
    ai::AiChatRequest request{std::move(args.request.url), std::nullopt, std::move(args.request.model),
                              std::move(args.request.messages)};
    if (to_bound) {
        request.url = std::string(bound);
        request.apiKey = std::string(stored.key->view());
    }
    auto answer =
        co_await runtime::run_blocking([&request, &options] { return ai::ai_chat(request, options); });
    if (request.apiKey) wipe(*request.apiKey);
    co_return answer;
}

Task<std::vector<ai::ModelInfo>> ai_fetch_models(state::AppState& state) {
    StoredKey stored = co_await stored_key(state);
    if (!stored.key) co_return make_error(Errc::invalid_argument, std::string(kNoApiKey));
    const ai::AiOptions options = state.slot<ai::AiOptions>();
    ai::AiFetchModelsRequest request{std::string(stored.key->view())};
    auto answer = co_await runtime::run_blocking(
        [&request, &options] { return ai::ai_fetch_models(request, options); });
    wipe(request.apiKey);
    co_return answer;
}

}  // namespace quorv::ipc::ai_cmd
