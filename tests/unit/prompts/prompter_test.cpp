// The prompter over real prompt tables: questions announced with their prompt id first, their
// answers handed back to the asking task, and the closing event however a question ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "prompts/prompter.hpp"
#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"

namespace quorv::prompts {
namespace {

using namespace std::chrono_literals;

// Holds owned copies, since the announcer gets the window and event as views that may not outlive
// the call.
struct Sent {
    std::string window;
    std::string event;
    std::string payload;
};

// The announcer plays the front end and records what it is sent. Questions are asked on other
// threads while the test thread looks on, hence the lock around the list and the atomic flag.
class PrompterTest : public ::testing::Test {
  protected:
    PrompterTest() {
        prompter.set_announcer(
            [this](std::string_view window, std::string_view event, std::string payload) -> Status {
                // Fails before recording, so a refused announcement leaves no event behind.
                if (window == "main" && !main_open) return make_error("The window main is not open.");
                std::lock_guard lock(mutex);
                sent.push_back({std::string(window), std::string(event), std::move(payload)});
                return ok_status();
            });
    }
    // Returns a copy, so a test can look through it without holding the lock.
    std::vector<Sent> events() {
        std::lock_guard lock(mutex);
        return sent;
    }
    // Polls every millisecond and gives up with false after ten seconds, so a missing event fails
    // the test instead of hanging it.
    bool wait_for_events(std::size_t n) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (events().size() < n) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    static HostKeyQuestion host_question() {
        HostKeyQuestion question;
        question.host = "example.test";
        question.port = 22;
        question.fingerprint = "SHA256:abc";
        question.key_type = "ssh-ed25519";
        return question;
    }

    // The order of these members matters. The tables must exist before the prompter that uses
    // them, and the runtime, declared last, is destroyed first, while the prompter, lock and list
    // its tasks use are still there.
    Prompts tables;
    int next_id = 0;
    // Counted ids make the first question of a test "p1", which the tests rely on to answer it.
    TablePrompter prompter{tables, [this] { return "p" + std::to_string(++next_id); }};
    std::mutex mutex;
    std::vector<Sent> sent;
    std::atomic<bool> main_open{true};
    runtime::Runtime rt{2, 1};
};

TEST_F(PrompterTest, AnAnsweredQuestionReturnsTheAnswerAndIsClosed) {
    // block_on holds its thread until the question ends, so it runs on a thread of its own. A
    // deferred launch would start only at get(), and the wait below would see no event.
    auto answer =
        std::async(std::launch::async, [&] { return rt.block_on(prompter.ask_host_key(host_question())); });
    ASSERT_TRUE(wait_for_events(1));
    auto question = events()[0];
    EXPECT_EQ(question.event, "ssh-hostkey-prompt");
    EXPECT_EQ(question.window, "");
    EXPECT_EQ(question.payload,
              R"({"promptId":"p1","host":"example.test","port":22,"fingerprint":"SHA256:abc",)"
              R"("keyType":"ssh-ed25519","changed":false,"oldFingerprint":null})");
    // A front end may answer as soon as it sees the event, so the question must be in the table by
    // then.
    EXPECT_TRUE(tables.host_keys.is_open("p1"));

    answer_host_key_prompt(tables, "p1", true);
    EXPECT_EQ(answer.get(), std::optional<bool>(true));
    // Read after get(), when the asking task has ended; the closing event must have been sent by
    // that time.
    auto all = events();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].event, "ssh-hostkey-prompt-closed");
    // The closing payload is the bare id as a JSON string, not an object.
    EXPECT_EQ(all[1].payload, R"("p1")");
    EXPECT_EQ(tables.host_keys.open_count(), 0u);
}

TEST_F(PrompterTest, ACancelledQuestionEndsWithoutAnAnswer) {
    auto answer = std::async(std::launch::async, [&] { return rt.block_on(prompter.ask_passphrase({})); });
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(events()[0].event, "pwmanager-passphrase-prompt");
    // The count returned is of the questions cancelled. The outcome keeps two facts apart: the
    // question was shown, yet got no answer.
    EXPECT_EQ(cancel_passphrase_prompts(tables), 1u);
    auto outcome = answer.get();
    EXPECT_FALSE(outcome.answered());
    EXPECT_TRUE(outcome.shown());
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1].event, "pwmanager-passphrase-prompt-closed");
}

TEST_F(PrompterTest, ATaskThatGivesUpWithdrawsItsQuestion) {
    // Nobody answers, so the 50 ms deadline ends the wait and drops the asking task. That must
    // empty the table and send the closing event, or the front end would keep a dead question on
    // screen.
    auto outcome = rt.block_on(runtime::with_deadline(50ms, prompter.ask_auth(AuthQuestion{})));
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(tables.auth.open_count(), 0u);
    auto all = events();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].event, "ssh-auth-prompt");
    EXPECT_EQ(all[1].event, "ssh-auth-prompt-closed");
    EXPECT_EQ(all[1].payload, R"("p1")");
    // An answer that crosses with the withdrawal must be harmless.
    answer_auth_prompt(tables, "p1", std::vector<std::string>{"late"});  // finds nothing
}

TEST_F(PrompterTest, AnMcpApprovalGoesToTheMainWindowOnlyAndIsRefusedWithoutIt) {
    auto approved = std::async(std::launch::async, [&] { return rt.block_on(prompter.confirm_mcp({})); });
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(events()[0].window, "main");
    EXPECT_EQ(events()[0].event, "mcp-confirm-request");
    answer_mcp_confirmation(tables, "p1", true);
    EXPECT_TRUE(approved.get());
    EXPECT_EQ(events().size(), 1u) << "an approval has no closing event";

    // With the window closed the announcement fails, and the approval must come back false at
    // once: no answer follows here, so waiting for one would hang. The table entry must go as
    // well.
    main_open = false;
    EXPECT_FALSE(rt.block_on(prompter.confirm_mcp({})));
    EXPECT_EQ(tables.mcp_confirmations.open_count(), 0u);
}

TEST_F(PrompterTest, WithoutAFrontEndAQuestionClosesAtOnce) {
    // No announcer is set, so nobody could see the question; it ends without an answer instead of
    // waiting.
    TablePrompter unconnected(tables);
    EXPECT_EQ(rt.block_on(unconnected.ask_host_key(host_question())), std::nullopt);
    EXPECT_EQ(tables.host_keys.open_count(), 0u);
}

}  // namespace
}  // namespace quorv::prompts
