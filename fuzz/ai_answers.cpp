// libFuzzer target: the AI client's reading of what the service answers, over arbitrary bytes: a
// chat answer and a model list, each through the strict record reader into the client's own wire
// records after bad UTF-8 is replaced, as the client reads them; and the log preview of a body,
// which is a prefix of it within its limit that never cuts a character. The client's source is
// compiled into the target (its wire records are its own), without the requests it sends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#ifndef QUORV_AI_MODELS_URL
#define QUORV_AI_MODELS_URL "https://openrouter.ai/api/v1/models"
#endif
#include "ai/client.cpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body =
        text::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)records::from_json<ai::ai_wire::OpenRouterResponse>(body);
    (void)records::from_json<ai::ai_wire::ModelsResponse>(body);
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
        const std::string_view preview = ai::preview_of(body, limit);
        if (preview.size() > limit || !std::string_view(body).starts_with(preview)) __builtin_trap();
        if (!text::is_valid_utf8(preview)) __builtin_trap();
    }
    return 0;
}
