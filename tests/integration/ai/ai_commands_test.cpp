// The AI key and the address it is stored for, through the real dispatcher on a real vault, with
// two chat services on 127.0.0.1 (tests/peers/ai_service.py, plain HTTP): the stored address gets
// the key; any other address the page names gets the chat without it (and nothing of the key comes
// back); changing the stored address removes the key, which is then entered again for the new one.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "unit/settings/fixture.hpp"

namespace quorv::ai {
namespace {

namespace bj = boost::json;
using settings::testing::key_value;

const std::string kKey = "sk-or-stored-key-0123456789";

// One chat service: its address and the log of what it was sent.
struct Service {
    pid_t pid = -1;
    std::filesystem::path work;
    std::string base;

    void start(const std::filesystem::path& folder) {
        work = folder;
        std::filesystem::create_directories(work);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::execl("/usr/bin/python3", "python3", QUORV_AI_SERVICE_PEER, work.c_str(), "--plain",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::FILE* out = ::fdopen(fds[0], "r");
        char line[64] = {};
        if (out && std::fgets(line, sizeof line, out))
            base = "http://127.0.0.1:" + std::string(line, std::strcspn(line, "\n"));
        if (out) std::fclose(out);
        ASSERT_FALSE(base.empty()) << "the AI service did not start";
    }
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(work);
    }
    // The Authorization header of every request the service got, in order (null: none).
    std::vector<bj::value> authorizations() const {
        std::vector<bj::value> out;
        std::ifstream in(work / "requests.log");
        for (std::string line; std::getline(in, line);) out.push_back(bj::parse(line).at("authorization"));
        return out;
    }
};

class AiKeyAddress : public settings::testing::SettingsApp {
  protected:
    static void SetUpTestSuite() {
        const auto root =
            std::filesystem::temp_directory_path() / ("quorv-ai-key-" + std::to_string(::getpid()));
        stored.start(root / "stored");
        other.start(root / "other");
    }
    static void TearDownTestSuite() {
        stored.stop();
        other.stop();
    }

    static std::string chat(const std::string& url) {
        bj::object message{{"role", "user"}, {"content", "Hello"}};
        bj::object request{{"url", url}, {"model", "m"}, {"messages", bj::array{message}}};
        return bj::serialize(bj::object{{"request", request}});
    }
    bool key_stored() { return ok("settings_get_all").at("hasOpenrouterApiKey").as_bool(); }

    static inline Service stored;
    static inline Service other;
};

TEST_F(AiKeyAddress, TheKeyGoesOnlyToTheAddressStoredWithIt) {
    first_run();
    const std::string address = stored.base + "/chat/ok";
    ok("settings_set", key_value("openrouter_url", address));
    ok("settings_set", key_value("openrouter_api_key", kKey));

    EXPECT_EQ(ok("ai_chat", chat(address)), bj::value(" hi "));
    ASSERT_EQ(stored.authorizations().size(), 1u);
    EXPECT_EQ(stored.authorizations().back(), bj::value("Bearer " + kKey));

    // Another address, as the page names it: the chat goes without the key, and what comes back
    // (the service's echo of a refusal too) holds none of it.
    EXPECT_EQ(ok("ai_chat", chat(other.base + "/chat/ok")), bj::value(" hi "));
    const std::string refused = rejected("ai_chat", chat(other.base + "/chat/unauthorized"));
    EXPECT_TRUE(refused.starts_with("API error 401: ")) << refused;
    EXPECT_EQ(refused.find(kKey), std::string::npos);
    const auto seen = other.authorizations();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].is_null() && seen[1].is_null()) << bj::serialize(seen[0]) << bj::serialize(seen[1]);
    EXPECT_EQ(stored.authorizations().size(), 1u);
}

TEST_F(AiKeyAddress, ANewAddressRemovesTheKeyUntilItIsEnteredAgain) {
    first_run();
    ok("settings_set", key_value("openrouter_url", stored.base + "/chat/ok"));
    ok("settings_set", key_value("openrouter_api_key", kKey));
    // The same address again (blanks around it do not count) keeps the key.
    ok("settings_set", key_value("openrouter_url", " " + stored.base + "/chat/ok "));
    EXPECT_TRUE(key_stored());
    const std::size_t before = other.authorizations().size();
    const std::string moved = other.base + "/chat/ok";
    ok("settings_set", key_value("openrouter_url", moved));
    EXPECT_FALSE(key_stored());
    EXPECT_EQ(rejected("ai_chat", chat(moved)),
              "No AI API key is set: enter one in Settings \u2192 AI (the vault must be unlocked).");
    EXPECT_EQ(other.authorizations().size(), before);
    // Entered again, it goes to the new address.
    ok("settings_set", key_value("openrouter_api_key", kKey));
    EXPECT_EQ(ok("ai_chat", chat(moved)), bj::value(" hi "));
    EXPECT_EQ(other.authorizations().back(), bj::value("Bearer " + kKey));
    // The whole record with a new address and no key removes it too; removing the address as well.
    ok("settings_save_all", R"({"settings":{"openrouterUrl":")" + stored.base + R"(/chat/ok"}})");
    EXPECT_FALSE(key_stored());
    ok("settings_set", key_value("openrouter_api_key", kKey));
    ok("settings_delete", R"({"key":"openrouter_url"})");
    EXPECT_FALSE(key_stored());
}

TEST_F(AiKeyAddress, WithNoAddressStoredTheKeyGoesOnlyToTheServicesOwn) {
    first_run();
    ok("settings_set", key_value("openrouter_api_key", kKey));
    const std::size_t before = stored.authorizations().size();
    EXPECT_EQ(ok("ai_chat", chat(stored.base + "/chat/ok")), bj::value(" hi "));
    ASSERT_EQ(stored.authorizations().size(), before + 1);
    EXPECT_TRUE(stored.authorizations().back().is_null());
}

}  // namespace
}  // namespace quorv::ai
