/*
 * Sends a chat conversation to a chat-completions service and fetches a service's model list,
 * turning each reply into a plain value or an error sentence. Both requests run the same course:
 * build an HTTP client with its own time limit, send, sort failures by whether a status arrived,
 * decode the JSON body into the ai_wire structs, then copy out what the caller needs. The structs
 * mirror the JSON and stay inside this source, with optional members for what a reply may leave
 * out. Two text helpers keep log lines and error sentences short and free of the user part of an
 * address.
 */
#include "ai/client.hpp"

#include <algorithm>
#include <utility>

#include "logging/log.hpp"
#include "net/document_fetch.hpp"
#include "net/http_client.hpp"
#include "records/records.hpp"
#include "text/utf8.hpp"

namespace quorv::ai {

namespace ai_wire {

// What the service sends and what is sent to it (keys as in the chat-completions format).
struct OpenRouterRequest {
    std::string model;
    std::vector<AiMessage> messages;
};
// The description supplies the JSON keys, so a member added to the struct but not listed here
// stays unknown to code that works from the description. The same holds for the structs below.
BOOST_DESCRIBE_STRUCT(OpenRouterRequest, (), (model, messages))

struct ChoiceMessage {
    std::optional<std::string> content;
};
BOOST_DESCRIBE_STRUCT(ChoiceMessage, (), (content))

struct Choice {
    std::optional<ChoiceMessage> message;
};
BOOST_DESCRIBE_STRUCT(Choice, (), (message))

struct ApiError {
    std::optional<std::string> message;
};
BOOST_DESCRIBE_STRUCT(ApiError, (), (message))

struct OpenRouterResponse {
    // Both members are optional because a reply may carry an answer or an error object; ai_chat
    // looks at the error first.
    std::optional<std::vector<Choice>> choices;
    std::optional<ApiError> error;
};
BOOST_DESCRIBE_STRUCT(OpenRouterResponse, (), (choices, error))

struct ModelEntryPricing {
    std::optional<std::string> prompt;
    std::optional<std::string> completion;
};
BOOST_DESCRIBE_STRUCT(ModelEntryPricing, (), (prompt, completion))

struct ModelEntry {
    // The id has no fallback, while ai_fetch_models gives each optional member below a default.
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::uint64_t> context_length;
    std::optional<ModelEntryPricing> pricing;
};
BOOST_DESCRIBE_STRUCT(ModelEntry, (), (id, name, description, context_length, pricing))

struct ModelsResponse {
    std::vector<ModelEntry> data;
};
BOOST_DESCRIBE_STRUCT(ModelsResponse, (), (data))

}  // namespace ai_wire

std::string AiOptions::default_models_url() {
    return QUORV_AI_MODELS_URL;
}

// The limit counts bytes, not characters, and the result is a view into the caller's text, which
// must outlive it. With "aé" (61 C3 A9) and limit 2, text[2] is the continuation byte A9, so end
// drops to 1 and "a" is returned.
std::string_view preview_of(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Back to the start of the character the limit falls in (continuation bytes are 10xxxxxx).
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string address_without_userinfo(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const std::size_t host_start = scheme + 3;
    const std::size_t authority_end = std::min(url.find_first_of("/?#", host_start), url.size());
    const std::size_t at = url.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < host_start) return std::string(url);
    std::string shown(url.substr(0, host_start));
    shown.append(url.substr(at + 1));
    return shown;
}

Result<std::string> ai_chat(const AiChatRequest& request, const AiOptions& options) {
    QLOG_INFO(kLogTarget, "ai_chat called: model={}, messages={}", request.model, request.messages.size());
    auto client =
        net::HttpClient::build({.timeout = options.chat_limit, .extra_ca_file = options.extra_ca_file});
    if (!client) return make_error("Failed to create HTTP client: " + client.message());
    // The key goes only over TLS, or in plain text to this computer.
    if (request.url.starts_with("http://") && !net::is_loopback_http(request.url))
        return make_error(Errc::invalid_argument,
                          "The chat address must use https: " + address_without_userinfo(request.url));
    net::HttpRequest post;
    post.method = "POST";
    post.url = request.url;
    post.headers = {{"Content-Type", "application/json"}};
    // The key is optional here: without one the request carries no Authorization header at all.
    if (request.apiKey) post.headers.push_back({"Authorization", "Bearer " + *request.apiKey});
    post.body = records::to_json(ai_wire::OpenRouterRequest{request.model, request.messages});
    net::HttpFailure failure;
    auto sent = client->send(post, failure);
    if (!sent) {
        // Status 0 stands for a failure before any status was received. With a status set, the
        // send failed later, and the branches below tell a refusal by the service from a success
        // whose body could not be read.
        if (failure.status == 0) {
            // The client's sentence names the address: without its user part, here and in the log.
            std::string reason = sent.message();
            const std::string shown = address_without_userinfo(request.url);
            if (shown != request.url && !request.url.empty()) {
                for (std::size_t at = reason.find(request.url); at != std::string::npos;
                     at = reason.find(request.url, at + shown.size()))
                    reason.replace(at, request.url.size(), shown);
            }
            std::string text = "HTTP request failed: " + reason;
            QLOG_ERROR(kLogTarget, "{}", text);
            return make_error(std::move(text));
        }
        QLOG_INFO(kLogTarget, "ai_chat response status: {}", net::status_text(failure.status));
        if (!net::is_success_status(failure.status)) {
            QLOG_ERROR(kLogTarget, "ai_chat API error {}: ", failure.status);
            return make_error("API error " + std::to_string(failure.status) + ": ");
        }
        std::string text = "Failed to read response body: " + sent.message();
        QLOG_ERROR(kLogTarget, "{}", text);
        return make_error(std::move(text));
    }
    const net::HttpResponse& response = *sent;
    QLOG_INFO(kLogTarget, "ai_chat response status: {}", net::status_text(response.status));
    if (!net::is_success_status(response.status)) {
        QLOG_ERROR(kLogTarget, "ai_chat API error {} ({} bytes)", response.status, response.body.size());
        return make_error("API error " + std::to_string(response.status) + ": " + response.body);
    }
    // Decoded before parsing, so the parser, the logged length and the preview all work on the
    // same repaired text rather than on the raw bytes.
    const std::string body = text::decode_utf8_lossy(response.body);
    QLOG_INFO(kLogTarget, "ai_chat response length: {} bytes", body.size());
    auto decoded = records::from_json<ai_wire::OpenRouterResponse>(body);
    if (!decoded) {
        QLOG_ERROR(kLogTarget, "Failed to parse response: {} \u2014 raw: {}", decoded.message(),
                   preview_of(body, 500));
        return make_error("Failed to parse response: " + decoded.message());
    }
    // A success status does not settle it: an error object in the body still makes the call fail,
    // even if choices came with it.
    if (decoded->error) {
        std::string message = decoded->error->message.value_or("Unknown API error");
        QLOG_ERROR(kLogTarget, "ai_chat API returned error: {}", message);
        return make_error(std::move(message));
    }
    std::string answer;
    // Only the first choice is used. A missing or empty list, a missing message and null content
    // all leave the answer empty and end in the blank check below, which trims for the test only;
    // the caller gets the text untrimmed.
    if (decoded->choices && !decoded->choices->empty()) {
        const ai_wire::Choice& first = decoded->choices->front();
        if (first.message && first.message->content) answer = *first.message->content;
    }
    if (text::trim_white_space(answer).empty()) {
        QLOG_ERROR(kLogTarget, "ai_chat returned empty content");
        return make_error("Empty response from AI model");
    }
    QLOG_INFO(kLogTarget, "ai_chat success: {} chars", answer.size());
    return answer;
}

Result<std::vector<ModelInfo>> ai_fetch_models(const AiFetchModelsRequest& request,
                                               const AiOptions& options) {
    auto client =
        net::HttpClient::build({.timeout = options.models_limit, .extra_ca_file = options.extra_ca_file});
    if (!client) return make_error("Failed to create HTTP client: " + client.message());
    net::HttpRequest get;
    get.url = options.models_url;
    get.headers = {{"Authorization", "Bearer " + request.apiKey}};
    net::HttpFailure failure;
    auto sent = client->send(get, failure);
    if (!sent) {
        // The order matters: a refusal status is reported first, then a success status whose body
        // failed to arrive, and what remains had no status.
        if (failure.status != 0 && !net::is_success_status(failure.status))
            return make_error("HTTP " + std::to_string(failure.status) + ": ");
        if (failure.status != 0) return make_error("Parse error: " + sent.message());
        return make_error("HTTP request failed: " + sent.message());
    }
    if (!net::is_success_status(sent->status))
        return make_error("HTTP " + std::to_string(sent->status) + ": " + sent->body);
    auto decoded = records::from_json<ai_wire::ModelsResponse>(text::decode_utf8_lossy(sent->body));
    if (!decoded) return make_error("Parse error: " + decoded.message());
    std::vector<ModelInfo> out;
    out.reserve(decoded->data.size());
    for (ai_wire::ModelEntry& entry : decoded->data) {
        ModelInfo info;
        info.id = std::move(entry.id);
        info.name = entry.name.value_or("");
        info.description = entry.description.value_or("");
        // A length of 0 means the service gave none. Prices stay text as received, and a missing
        // one becomes "0", so callers can't tell an unstated price from a free model.
        info.context_length = entry.context_length.value_or(0);
        info.pricing.prompt = entry.pricing && entry.pricing->prompt ? *entry.pricing->prompt : "0";
        info.pricing.completion =
            entry.pricing && entry.pricing->completion ? *entry.pricing->completion : "0";
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace quorv::ai
