// The AI chat commands; the page passes the address, the API key and the model with each call.
//
//   ai_chat          { request: AiChatRequest }         -> the answer text
//   ai_fetch_models  { request: AiFetchModelsRequest }  -> ModelInfo[]
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>
#include <vector>

#include "ai/client.hpp"
#include "core/result.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::ai_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

struct AiChatArgs {
    ai::AiChatRequest request;
};
BOOST_DESCRIBE_STRUCT(AiChatArgs, (), (request))

struct AiFetchModelsArgs {
    ai::AiFetchModelsRequest request;
};
BOOST_DESCRIBE_STRUCT(AiFetchModelsArgs, (), (request))

Task<std::string> ai_chat(state::AppState& state, AiChatArgs& args);
Task<std::vector<ai::ModelInfo>> ai_fetch_models(state::AppState& state, AiFetchModelsArgs& args);

}  // namespace quorv::ipc::ai_cmd
