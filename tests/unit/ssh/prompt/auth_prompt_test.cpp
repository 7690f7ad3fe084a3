// Login questions over a real TablePrompter with its own tables: the payload's member order,
// the answers as the front end's command hands them over, the open count the connect clock reads,
// the time limit, and exactly one closing event however a question ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "prompts/prompter.hpp"
#include "records/records.hpp"
#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"
#include "ssh/prompt/auth_notice.hpp"
#include "ssh/prompt/auth_prompt.hpp"

namespace quorv::ssh::prompt {
namespace {

using namespace std::chrono_literals;

struct Sent {
    std::string event;
    std::string payload;
};

class AuthPromptTest : public ::testing::Test {
  protected:
    AuthPromptTest() {
        prompter.set_announcer(
            [this](std::string_view, std::string_view event, std::string payload) -> Status {
                std::lock_guard lock(mutex);
                if (event == fail_event) return make_error("The window is gone.");
                sent.push_back({std::string(event), std::move(payload)});
                return ok_status();
            });
    }
    std::vector<Sent> events(std::string_view name = {}) {
        std::lock_guard lock(mutex);
        std::vector<Sent> out;
        for (auto& e : sent) {
            if (name.empty() || e.event == name) out.push_back(e);
        }
        return out;
    }
    bool wait_for_questions(std::size_t n) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (events("ssh-auth-prompt").size() < n) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::future<prompts::AuthAnswers> ask(AuthPromptRequest request, std::chrono::milliseconds limit = 30s) {
        return std::async(std::launch::async, [this, request = std::move(request), limit] {
            return rt.block_on(ask_auth_prompt(&prompter, request, limit));
        });
    }
    static AuthPromptRequest password_request() {
        return AuthPromptRequest{"db.test",
                                 2200,
                                 AuthPromptKind::password,
                                 "Password for admin@db.test",
                                 "",
                                 {{"Password", false}}};
    }

    prompts::Prompts tables;
    int next_id = 0;
    prompts::TablePrompter prompter{tables, [this] { return "p" + std::to_string(++next_id); }};
    std::mutex mutex;
    std::vector<Sent> sent;
    std::string fail_event;
    runtime::Runtime rt{2, 1};
};

TEST_F(AuthPromptTest, ThePayloadHasItsMembersInOrderAndEachKindItsWord) {
    AuthPromptRequest request{"server.test",
                              22,
                              AuthPromptKind::keyboard,
                              "Verification",
                              "Enter the code\nfrom the app",
                              {{"Code:", true}, {"PIN:", false}}};
    EXPECT_EQ(records::to_json(auth_prompt_question(request)),
              R"({"promptId":"","host":"server.test","port":22,"kind":"keyboard","title":"Verification",)"
              R"("instructions":"Enter the code\nfrom the app","fields":[{"text":"Code:","echo":true},)"
              R"({"text":"PIN:","echo":false}]})");

    const std::pair<AuthPromptKind, const char*> kinds[] = {{AuthPromptKind::password, "password"},
                                                            {AuthPromptKind::passphrase, "passphrase"},
                                                            {AuthPromptKind::keyboard, "keyboard"},
                                                            {AuthPromptKind::confirm, "confirm"}};
    for (auto [kind, word] : kinds) EXPECT_EQ(records::to_json(kind), std::string("\"") + word + "\"");

    AuthPromptRequest confirm{
        "server.test", 22, AuthPromptKind::confirm, "Allow shared connection to server.test?", "", {}};
    auto answer = ask(confirm);
    ASSERT_TRUE(wait_for_questions(1));
    EXPECT_EQ(events("ssh-auth-prompt")[0].payload,
              R"({"promptId":"p1","host":"server.test","port":22,"kind":"confirm",)"
              R"("title":"Allow shared connection to server.test?","instructions":"","fields":[]})");
    prompts::answer_auth_prompt(tables, "p1", std::vector<std::string>{});
    auto got = answer.get();
    ASSERT_TRUE(got.has_value()) << "an empty list is an answer: it accepts a confirmation";
    EXPECT_TRUE(got->empty());
}

TEST_F(AuthPromptTest, AnswersReachTheirOwnQuestionAndTheOpenCountFollows) {
    auto first = ask(password_request());
    ASSERT_TRUE(wait_for_questions(1));
    auto second = ask(password_request());
    ASSERT_TRUE(wait_for_questions(2));
    EXPECT_EQ(tables.auth.open_count(), 2u) << "what the connect clock reads";

    prompts::answer_auth_prompt(tables, "p2", std::vector<std::string>{"two"});
    prompts::answer_auth_prompt(tables, "p2", std::vector<std::string>{"again"});  // ignored
    EXPECT_EQ(second.get(), (prompts::AuthAnswers{{"two"}}));
    EXPECT_EQ(tables.auth.open_count(), 1u);
    prompts::answer_auth_prompt(tables, "p1", std::nullopt);  // the user cancelled
    EXPECT_EQ(first.get(), std::nullopt);
    EXPECT_EQ(tables.auth.open_count(), 0u);
    auto closed = events("ssh-auth-prompt-closed");
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].payload, R"("p2")");
    EXPECT_EQ(closed[1].payload, R"("p1")");
}

TEST_F(AuthPromptTest, EveryWayOfEndingClosesTheQuestionExactlyOnce) {
    // Out of time.
    EXPECT_EQ(rt.block_on(ask_auth_prompt(&prompter, password_request(), 50ms)), std::nullopt);
    // Abandoned by its connect.
    auto abandoned =
        rt.block_on(runtime::with_deadline(50ms, ask_auth_prompt(&prompter, password_request(), 10s)));
    EXPECT_FALSE(abandoned.has_value());
    // Could not be shown.
    fail_event = "ssh-auth-prompt";
    EXPECT_EQ(rt.block_on(ask_auth_prompt(&prompter, password_request())), std::nullopt);

    EXPECT_EQ(tables.auth.open_count(), 0u);
    auto closed = events("ssh-auth-prompt-closed");
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed[0].payload, R"("p1")");
    EXPECT_EQ(closed[1].payload, R"("p2")");
    EXPECT_EQ(closed[2].payload, R"("p3")");
    prompts::answer_auth_prompt(tables, "p1", std::vector<std::string>{"late"});  // ignored
    EXPECT_EQ(events("ssh-auth-prompt-closed").size(), 3u);
}

TEST_F(AuthPromptTest, WithoutAPrompterNothingIsAskedAndThereIsNoAnswer) {
    EXPECT_EQ(rt.block_on(ask_auth_prompt(nullptr, password_request())), std::nullopt);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(tables.auth.open_count(), 0u);
}

TEST_F(AuthPromptTest, NoticesCarryEitherAProgressLineOrAClosingLine) {
    auto announcer = [this](std::string_view, std::string_view event, std::string payload) -> Status {
        std::lock_guard lock(mutex);
        sent.push_back({std::string(event), std::move(payload)});
        return ok_status();
    };
    send_auth_notice(announcer, "server.test", 22, "Touch your security key");
    send_auth_done(announcer, "server.test", 22, "Security key used");
    send_auth_notice({}, "server.test", 22, "nobody listens");
    auto notices = events("ssh-auth-notice");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].payload,
              R"({"host":"server.test","port":22,"text":"Touch your security key","done":null})");
    EXPECT_EQ(notices[1].payload,
              R"({"host":"server.test","port":22,"text":null,"done":"Security key used"})");
}

TEST(AuthPromptLimits, ArePolicyValues) {
    EXPECT_EQ(kAuthPromptTimeLimit, std::chrono::seconds(600));
}

}  // namespace
}  // namespace quorv::ssh::prompt
