// The AI chat commands; the page passes the address and the model with each call, the API key is
// read from the settings vault here and never travels to or from the page.
//
//   ai_chat          { request: AiChatCall }  -> the answer text
//   ai_fetch_models  {}                       -> ModelInfo[]
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "ai/client.hpp"
#include "core/result.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::ai_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// One chat exchange as the page asks for it: everything but the key.
struct AiChatCall {
    std::string url;
    std::string model;
    std::vector<ai::AiMessage> messages;
};
BOOST_DESCRIBE_STRUCT(AiChatCall, (), (url, model, messages))

struct AiChatArgs {
    AiChatCall request;
};
BOOST_DESCRIBE_STRUCT(AiChatArgs, (), (request))

// The answer when the vault holds no key (or is locked).
inline constexpr std::string_view kNoApiKey =
    "No AI API key is set: enter one in Settings → AI (the vault must be unlocked).";

Task<std::string> ai_chat(state::AppState& state, AiChatArgs& args);
Task<std::vector<ai::ModelInfo>> ai_fetch_models(state::AppState& state);

}  // namespace quorv::ipc::ai_cmd
