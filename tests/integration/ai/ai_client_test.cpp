// The AI chat client against a chat-completions service and a model list served over TLS on
// 127.0.0.1 (tests/peers/ai_service.py, throwaway CA): the request's body and headers, every failure
// row with its exact text, the parse preview cut on a character boundary, the model records, and no
// API key or message in the log.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ai/client.hpp"
#include "support/log_capture.hpp"

namespace quorv::ai {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

const std::string kKey = "sk-or-test-key-0123456789";

class AiService : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        work = std::filesystem::temp_directory_path() / ("quorv-ai-" + std::to_string(::getpid()));
        std::filesystem::create_directories(work);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::execl("/usr/bin/python3", "python3", QUORV_AI_SERVICE_PEER, work.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::FILE* out = ::fdopen(fds[0], "r");
        char line[64] = {};
        if (out && std::fgets(line, sizeof line, out))
            base = "https://127.0.0.1:" + std::string(line, std::strcspn(line, "\n"));
        if (out) std::fclose(out);
        ASSERT_FALSE(base.empty()) << "the AI service did not start";
    }
    static void TearDownTestSuite() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(work);
    }
    void SetUp() override { test::LogCapture::get("debug").clear(); }

    static AiOptions options(const std::string& models_case = "list") {
        AiOptions o;
        o.models_url = base + "/models/" + models_case + "/api/v1/models";
        o.extra_ca_file = work / "ca.pem";
        return o;
    }
    static AiChatRequest chat(const std::string& chat_case,
                              std::vector<AiMessage> messages = {{"user", "Hello"}}) {
        return AiChatRequest{base + "/chat/" + chat_case, kKey, "openai/gpt-4o-mini", std::move(messages)};
    }
    static json::object last_request() {
        std::ifstream in(work / "requests.log");
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return json::parse(last).as_object();
    }

    static inline std::filesystem::path work;
    static inline std::string base;
    static inline pid_t pid = -1;
};

TEST_F(AiService, AChatSendsModelThenMessagesAndTheBearerKey) {
    auto answer = ai_chat(chat("ok", {{"system", "Be brief."}, {"user", "Hello"}}), options());
    ASSERT_TRUE(answer) << answer.message();
    EXPECT_EQ(*answer, " hi ");
    const json::object request = last_request();
    EXPECT_EQ(
        request.at("body").as_string(),
        R"({"model":"openai/gpt-4o-mini","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hello"}]})");
    EXPECT_EQ(request.at("authorization").as_string(), "Bearer " + kKey);
    EXPECT_EQ(request.at("content_types").as_int64(), 1);
    auto& log = test::LogCapture::get();
    EXPECT_EQ(log.count("ai_chat called: model=openai/gpt-4o-mini, messages=2"), 1u);
    EXPECT_EQ(log.count("ai_chat response status: 200 OK"), 1u);
    EXPECT_EQ(log.count("ai_chat success: 4 chars"), 1u);
    EXPECT_EQ(log.count(kKey), 0u);
    EXPECT_EQ(log.count("Be brief."), 0u);
}

TEST_F(AiService, AnEmptyConversationAndAnEmptyKeyAreSentAsThey) {
    AiChatRequest request = chat("ok", {});
    request.apiKey = "";
    ASSERT_TRUE(ai_chat(request, options()));
    const json::object sent = last_request();
    EXPECT_EQ(sent.at("body").as_string(), R"({"model":"openai/gpt-4o-mini","messages":[]})");
    EXPECT_EQ(sent.at("authorization").as_string(), "Bearer ");
    // No key at all: no Authorization header.
    request.apiKey.reset();
    ASSERT_TRUE(ai_chat(request, options()));
    EXPECT_TRUE(last_request().at("authorization").is_null());
}

TEST_F(AiService, EveryFailureHasItsText) {
    struct Case {
        const char* name;
        std::string chat_case;
        std::string text;
    };
    const Case cases[] = {
        {"empty object", "empty-object", "Empty response from AI model"},
        {"blank content", "blank", "Empty response from AI model"},
        {"only the first choice counts", "first-empty", "Empty response from AI model"},
        {"an error beats choices", "error", "Rate limit reached"},
        {"an error without message", "error-no-message", "Unknown API error"},
        {"a status outside 2xx", "unauthorized",
         R"(API error 401: {"error": {"message": "No auth credentials found"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = ai_chat(chat(c.chat_case), options());
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.message(), c.text);
    }
    for (const char* undecodable : {"error-string", "content-parts", "not-json"}) {
        SCOPED_TRACE(undecodable);
        auto answer = ai_chat(chat(undecodable), options());
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.message().starts_with("Failed to parse response: ")) << answer.message();
    }
    auto bad_url = ai_chat(AiChatRequest{"not an address", kKey, "m", {}}, options());
    ASSERT_FALSE(bad_url);
    EXPECT_TRUE(bad_url.message().starts_with("HTTP request failed: ")) << bad_url.message();
    // The key never goes in plain text to another computer (nothing is sent: the address is made up).
    auto plain = ai_chat(AiChatRequest{"http://chat.example.invalid/v1", kKey, "m", {}}, options());
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.message(), "The chat address must use https: http://chat.example.invalid/v1");
    // A key written into the address as its user part is never repeated.
    for (const std::string& with_user : {"http://" + kKey + "@chat.example.invalid/v1?q=1",
                                         "http://user:" + kKey + "@chat.example.invalid:80/v1"}) {
        auto refused = ai_chat(AiChatRequest{with_user, "other", "m", {}}, options());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.message().find(kKey), std::string::npos) << refused.message();
        EXPECT_TRUE(
            refused.message().starts_with("The chat address must use https: http://chat.example.invalid"))
            << refused.message();
    }
    // Nor in the sentence of a failed connection, nor in the log.
    auto refused =
        ai_chat(AiChatRequest{"https://user:" + kKey + "@127.0.0.1:1/v1", "other", "m", {}}, options());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message().find(kKey), std::string::npos) << refused.message();
    EXPECT_TRUE(
        refused.message().starts_with("HTTP request failed: Could not connect to https://127.0.0.1:1/v1"))
        << refused.message();
    AiOptions quick = options();
    quick.chat_limit = 1s;
    auto slow = ai_chat(chat("slow-500"), quick);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.message(), "API error 500: ");
    EXPECT_EQ(test::LogCapture::get().count(kKey), 0u);
}

TEST_F(AiService, TheParsePreviewEndsOnACharacterBoundary) {
    ASSERT_FALSE(ai_chat(chat("not-json"), options()));
    const auto lines = test::LogCapture::get().lines();
    std::string logged;
    for (const auto& line : lines)
        if (line.find("Failed to parse response: ") != std::string::npos &&
            line.find(" raw: ") != std::string::npos)
            logged = line;
    ASSERT_FALSE(logged.empty());
    const std::string preview = logged.substr(logged.find(" raw: ") + 6);
    EXPECT_TRUE(preview.starts_with(std::string(499, 'x')));
    EXPECT_EQ(preview.find("\u00e9"), std::string::npos);
    EXPECT_EQ(preview_of(std::string(499, 'x') + "\u00e9" + "y", 500), std::string(499, 'x'));
    EXPECT_EQ(preview_of("short", 500), "short");
}

TEST_F(AiService, TheModelListBecomesModelRecords) {
    auto models = ai_fetch_models({kKey}, options("list"));
    ASSERT_TRUE(models) << models.message();
    ASSERT_EQ(models->size(), 3u);
    EXPECT_EQ((*models)[0].id, "a/one");
    EXPECT_EQ((*models)[0].context_length, 4096u);
    EXPECT_EQ((*models)[0].pricing.completion, "0.000002");
    EXPECT_EQ((*models)[1].name, "");
    EXPECT_EQ((*models)[1].pricing.prompt, "0");
    EXPECT_EQ((*models)[2].pricing.prompt, "0.5");
    EXPECT_EQ((*models)[2].pricing.completion, "0");
    const json::object sent = last_request();
    EXPECT_EQ(sent.at("method").as_string(), "GET");
    EXPECT_EQ(sent.at("authorization").as_string(), "Bearer " + kKey);
    EXPECT_EQ(sent.at("content_types").as_int64(), 0);
    EXPECT_TRUE(ai_fetch_models({kKey}, options("empty"))->empty());
    for (const char* bad : {"fraction", "missing-id"}) {
        auto refused = ai_fetch_models({kKey}, options(bad));
        ASSERT_FALSE(refused) << bad;
        EXPECT_TRUE(refused.message().starts_with("Parse error: ")) << refused.message();
    }
    auto broken = ai_fetch_models({kKey}, options("broken"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.message(), "HTTP 500: upstream down");
    EXPECT_EQ(AiOptions::default_models_url(), "https://openrouter.ai/api/v1/models");
}

}  // namespace
}  // namespace quorv::ai
