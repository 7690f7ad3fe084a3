// Both commands run their one HTTP exchange on the blocking pool, with the addresses and extra
// certificates of the state's AiOptions slot (the built-in model list unless the launcher replaced it).
#include "ipc/ai/commands.hpp"
#include "runtime/blocking.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::ai_cmd {

Task<std::string> ai_chat(state::AppState& state, AiChatArgs& args) {
    const ai::AiOptions options = state.slot<ai::AiOptions>();
    const ai::AiChatRequest request = std::move(args.request);
    co_return co_await runtime::run_blocking([&request, &options] { return ai::ai_chat(request, options); });
}

Task<std::vector<ai::ModelInfo>> ai_fetch_models(state::AppState& state, AiFetchModelsArgs& args) {
    const ai::AiOptions options = state.slot<ai::AiOptions>();
    const ai::AiFetchModelsRequest request = std::move(args.request);
    co_return co_await runtime::run_blocking(
        [&request, &options] { return ai::ai_fetch_models(request, options); });
}

}  // namespace quorv::ipc::ai_cmd
