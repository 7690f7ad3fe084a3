// The AI chat client: `ai_chat` posts one conversation to the chat address the page names, in the
// chat-completions format (the body's keys "model" then "messages"), with the user's API key as a
// bearer token, and answers the first choice's text; `ai_fetch_models` reads the model list of the
// OpenRouter service. Both block: run them on the blocking pool. No streaming; each call builds its
// own client. Log records never hold the API key or the messages.
#pragma once

#include <boost/describe/class.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"

namespace quorv::ai {

inline constexpr std::string_view kLogTarget = "quorv_lib::ipc::ai_commands";

struct AiMessage {
    std::string role;
    std::string content;
};
BOOST_DESCRIBE_STRUCT(AiMessage, (), (role, content))

// `apiKey` absent: the request carries no Authorization header (an address the key is not for).
struct AiChatRequest {
    std::string url;
    std::optional<std::string> apiKey;
    std::string model;
    std::vector<AiMessage> messages;
};
BOOST_DESCRIBE_STRUCT(AiChatRequest, (), (url, apiKey, model, messages))

struct AiFetchModelsRequest {
    std::string apiKey;
};
BOOST_DESCRIBE_STRUCT(AiFetchModelsRequest, (), (apiKey))

struct ModelInfoPricing {
    std::string prompt;
    std::string completion;
};
BOOST_DESCRIBE_STRUCT(ModelInfoPricing, (), (prompt, completion))

struct ModelInfo {
    std::string id;
    std::string name;
    std::string description;
    std::uint64_t context_length = 0;
    ModelInfoPricing pricing;
};
BOOST_DESCRIBE_STRUCT(ModelInfo, (), (id, name, description, context_length, pricing))

// Where the model list comes from and which extra certificates are trusted (tests); the time
// limits of the two requests.
struct AiOptions {
    std::string models_url = default_models_url();
    // The service's own chat address: the stored key goes there when no address is stored with it.
    std::string chat_url = "https://openrouter.ai/api/v1/chat/completions";
    std::optional<std::filesystem::path> extra_ca_file;
    std::chrono::milliseconds chat_limit{60000};
    std::chrono::milliseconds models_limit{15000};

    static std::string default_models_url();
};

// `url` with any "user:password@" before its host left out, as an address is shown back.
std::string address_without_userinfo(std::string_view url);

Result<std::string> ai_chat(const AiChatRequest& request, const AiOptions& options);
Result<std::vector<ModelInfo>> ai_fetch_models(const AiFetchModelsRequest& request, const AiOptions& options);

// The first `limit` bytes of `text`, ending before a character the limit would cut.
std::string_view preview_of(std::string_view text, std::size_t limit);

}  // namespace quorv::ai
