// The approval question through the real prompter: asked in the window "main" only, with the
// request's members in order; no such window, no answer in time, or a withdrawn table answer no;
// a guessed prompt id changes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "mcp/confirm.hpp"
#include "prompts/prompts.hpp"
#include "runtime/runtime.hpp"

namespace quorv::mcp {
namespace {

using namespace std::chrono_literals;

// Joins a real TablePrompter to an announcer that records what would be sent to a window. The
// prompt id is fixed to "p1", so a test can answer without reading it from the event.
class ConfirmTest : public ::testing::Test {
  protected:
    ConfirmTest() {
        prompter->set_announcer(
            [this](std::string_view window, std::string_view event, std::string payload) -> Status {
                // Stands for a closed window: the error is returned before anything is recorded.
                if (window == "main" && !main_open) return make_error("The window main is not open.");
                std::lock_guard lock(mutex);
                sent.push_back(std::string(window) + " " + std::string(event) + " " + payload);
                return ok_status();
            });
    }
    // Copies under the lock, because the announcer may be adding an event on a runtime thread
    // meanwhile.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex);
        return sent;
    }
    static ConfirmRequest request() {
        return ConfirmRequest{"t1",           "localhost",           "uptime", "see how long it runs",
                              {"man uptime"}, "Linux Administrator", "Benign", std::nullopt,
                              std::nullopt};
    }

    prompts::Prompts tables;
    std::shared_ptr<prompts::TablePrompter> prompter =
        std::make_shared<prompts::TablePrompter>(tables, [] { return std::string("p1"); });
    std::mutex mutex;
    std::vector<std::string> sent;
    std::atomic<bool> main_open{true};
    // Declared last and so destroyed first, while the tables, the mutex and the list its tasks use
    // still exist.
    runtime::Runtime rt{2, 1};
};

TEST_F(ConfirmTest, TheQuestionGoesToMainAndItsAnswerDecides) {
    ConfirmHandler ask = confirm_through(prompter, 60s);
    // block_on holds its thread until the answer comes, so it runs on another one and leaves this
    // thread free to answer.
    auto answer = std::async(std::launch::async, [&] { return rt.block_on(ask(request())); });
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    // An answer given before the prompt is open would be lost. The time limit keeps a broken
    // prompter from hanging the loop.
    while (!tables.mcp_confirmations.is_open("p1") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    // Says yes under a wrong id; the real prompt must stay open for the next call to decide.
    prompts::answer_mcp_confirmation(tables, "guessed-id", true);
    prompts::answer_mcp_confirmation(tables, "p1", true);
    EXPECT_TRUE(answer.get());
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(
        events()[0],
        R"(main mcp-confirm-request {"promptId":"p1","sessionId":"t1","host":"localhost","command":"uptime",)"
        R"("rationale":"see how long it runs","references":["man uptime"],"rollback":null,)"
        R"("agentName":"Linux Administrator","danger":"Benign","dangerReason":null})");
}

TEST_F(ConfirmTest, WithoutTheMainWindowTheAnswerIsNo) {
    main_open = false;
    // The limit is a minute, so the no has to come from the failed announcement and not from
    // waiting.
    EXPECT_FALSE(rt.block_on(confirm_through(prompter, 60s)(request())));
    EXPECT_EQ(tables.mcp_confirmations.open_count(), 0u);
}

TEST_F(ConfirmTest, AnUnansweredQuestionIsWithdrawnAtTheLimit) {
    EXPECT_FALSE(rt.block_on(confirm_through(prompter, 100ms)(request())));
    // The prompt must leave the table when time runs out, or a late answer would still find it.
    EXPECT_EQ(tables.mcp_confirmations.open_count(), 0u);
    prompts::answer_mcp_confirmation(tables, "p1", true);  // too late: nothing is open
}

TEST_F(ConfirmTest, EmptyingTheTableAnswersNo) {
    ConfirmHandler ask = confirm_through(prompter, 60s);
    auto answer = std::async(std::launch::async, [&] { return rt.block_on(ask(request())); });
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!tables.mcp_confirmations.is_open("p1") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    // Returns how many prompts were withdrawn, here the single open one.
    EXPECT_EQ(tables.mcp_confirmations.cancel_all(), 1u);
    EXPECT_FALSE(answer.get());
}

}  // namespace
}  // namespace quorv::mcp
