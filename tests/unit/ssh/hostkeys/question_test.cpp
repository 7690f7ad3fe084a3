// The host-key question over a real TablePrompter: its payload, its answers, its time limit, and
// exactly one closing event however it ends.
#include <future>

#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"
#include "ssh/hostkeys/question.hpp"
#include "support.hpp"

namespace quorv::ssh::hostkeys {
namespace {

using namespace std::chrono_literals;
using test::FakeFrontEnd;
using test::ProcessLog;

// Drives prompt_host_key to its end on a real runtime and checks both the returned decision and
// the events around it. A question travels from the prompter through the announcer to
// FakeFrontEnd, which either answers it by its id or leaves it open. The prompter and the
// answering side meet in the shared tables, where open_count shows whether an ended question was
// taken out. Ids come from a counter, so the tests can name them in advance as p1, p2 and so on.
class HostKeyQuestionTest : public ::testing::Test {
  protected:
    HostKeyQuestionTest() {
        ProcessLog::get().clear();
        prompter.set_announcer(front.announcer());
    }
    static HostKeyPrompt question() {
        // The four empty optionals are the members that payloads treat as absent: the old
        // fingerprint, the random art, the DNS match and the note.
        return HostKeyPrompt{"server.test", 2222,         "fp-new",     "ssh-ed25519", false,
                             std::nullopt,  std::nullopt, std::nullopt, std::nullopt};
    }
    std::size_t closed_events_for(std::string_view id) {
        std::size_t n = 0;
        // The closing event carries the bare id as a JSON string, so the quotes are part of the
        // comparison and p1 does not match p10.
        for (auto& e : front.sent("ssh-hostkey-prompt-closed"))
            n += e.payload == "\"" + std::string(id) + "\"";
        return n;
    }

    // Declared before the prompter and the front end, which both refer to it. The front end in
    // turn comes after the prompter, which is why the announcer is attached in the constructor's
    // body.
    prompts::Prompts tables;
    int next_id = 0;
    prompts::TablePrompter prompter{tables, [this] { return "p" + std::to_string(++next_id); }};
    FakeFrontEnd front{tables};
    runtime::Runtime rt{2, 1};
};

TEST_F(HostKeyQuestionTest, PayloadMembersComeInTheirOrderAndAbsentOnesFollowTheirRules) {
    // Scripting the answer beforehand lets block_on return without a second thread. The decision
    // itself is ignored here, since the payloads are what is compared.
    front.answer_host_keys_with(false);
    rt.block_on(prompt_host_key(&prompter, question()));
    HostKeyPrompt full{"server.test",         22,   "fp-new",
                       "ecdsa-sha2-nistp256", true, std::string("fp-old"),
                       "+--[ED25519]--+",     true, std::string("why it is asked")};
    rt.block_on(prompt_host_key(&prompter, full));

    auto asked = front.sent("ssh-hostkey-prompt");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].window, "") << "sent to every window";
    // A missing old fingerprint is written as null, while missing random art, DNS match and note
    // are left out of the object altogether.
    EXPECT_EQ(
        asked[0].payload,
        R"({"promptId":"p1","host":"server.test","port":2222,"fingerprint":"fp-new","keyType":"ssh-ed25519",)"
        R"("changed":false,"oldFingerprint":null})");
    EXPECT_EQ(asked[1].payload, R"({"promptId":"p2","host":"server.test","port":22,"fingerprint":"fp-new",)"
                                R"("keyType":"ecdsa-sha2-nistp256","changed":true,"oldFingerprint":"fp-old",)"
                                R"("randomart":"+--[ED25519]--+","dnsMatch":true,"note":"why it is asked"})");
}

TEST_F(HostKeyQuestionTest, EachWayOfEndingClosesTheQuestionExactlyOnce) {
    struct Case {
        const char* name;
        std::optional<bool> answer;  // the user's, at once; none: nobody answers
        std::chrono::milliseconds limit;
        bool expected;
    };
    const Case cases[] = {
        {"accepted", true, 10s, true},
        {"refused", false, 10s, false},
        {"unanswered in time", std::nullopt, 50ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the recorded events but not the id counter, so the three rows use p1, p2 and p3.
        front.clear();
        front.answer_host_keys_with(c.answer);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(rt.block_on(prompt_host_key(&prompter, question(), c.limit)), c.expected);
        // Five seconds is half the limit of the answered rows, so a wait that ran to its limit
        // would be noticed even when its result was right.
        if (c.answer) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "an answer ends the wait";
        }
        // The prompter has already advanced the counter, so this is the id of the question just
        // asked.
        const std::string id = "p" + std::to_string(next_id);
        EXPECT_EQ(front.sent("ssh-hostkey-prompt").size(), 1u);
        EXPECT_EQ(closed_events_for(id), 1u);
        EXPECT_EQ(front.sent().back().event, "ssh-hostkey-prompt-closed") << "the closing event comes last";
        EXPECT_EQ(tables.host_keys.open_count(), 0u);
    }
}

TEST_F(HostKeyQuestionTest, AQuestionAbandonedByItsConnectIsClosedOnceAndALateAnswerIsIgnored) {
    // The outer 50 ms run out long before the question's own 10 s, so the wait is cut off from
    // outside. The closing event must come although neither an answer nor the question's own limit
    // ended it.
    auto outcome = rt.block_on(runtime::with_deadline(50ms, prompt_host_key(&prompter, question(), 10s)));
    EXPECT_FALSE(outcome.has_value()) << "the connect gave up first";
    EXPECT_EQ(closed_events_for("p1"), 1u);
    EXPECT_EQ(tables.host_keys.open_count(), 0u);
    prompts::answer_host_key_prompt(tables, "p1", true);  // finds nothing
    EXPECT_EQ(closed_events_for("p1"), 1u);
}

TEST_F(HostKeyQuestionTest, AQuestionThatCannotBeShownIsARefusalAndStillClosed) {
    // Only the opening event fails; the closing event has another name and is still recorded.
    front.fail_event("ssh-hostkey-prompt");
    EXPECT_FALSE(rt.block_on(prompt_host_key(&prompter, question())));
    EXPECT_EQ(closed_events_for("p1"), 1u);
    EXPECT_EQ(tables.host_keys.open_count(), 0u);
}

TEST_F(HostKeyQuestionTest, WithoutAPrompterNothingIsSentAndTheKeyIsRefused) {
    EXPECT_FALSE(rt.block_on(prompt_host_key(nullptr, question())));
    EXPECT_TRUE(front.sent().empty());
    EXPECT_EQ(ProcessLog::get().count("WARN quorv_lib::ssh::client: No UI handle to verify host key for "
                                      "server.test:2222; rejecting"),
              1u);
}

TEST_F(HostKeyQuestionTest, TwoOpenQuestionsEachGetTheirOwnAnswerAndASecondAnswerIsIgnored) {
    // block_on holds its thread until the answer arrives, so two open questions need a thread
    // apiece. No answer is scripted, which leaves both open.
    auto first =
        std::async(std::launch::async, [&] { return rt.block_on(prompt_host_key(&prompter, question())); });
    // Waiting until the first question is shown before starting the second fixes which of them
    // gets p1 and which p2.
    ASSERT_TRUE(front.wait_for("ssh-hostkey-prompt", 1));
    auto second =
        std::async(std::launch::async, [&] { return rt.block_on(prompt_host_key(&prompter, question())); });
    ASSERT_TRUE(front.wait_for("ssh-hostkey-prompt", 2));
    EXPECT_EQ(tables.host_keys.open_count(), 2u) << "the connect clock sees both";

    // Answered in reverse order and with opposite answers, so mixing up the two ids would turn
    // both results around.
    prompts::answer_host_key_prompt(tables, "p2", true);
    prompts::answer_host_key_prompt(tables, "p2", false);  // ignored
    EXPECT_TRUE(second.get());
    // Answering p2 must leave p1 waiting.
    EXPECT_EQ(tables.host_keys.open_count(), 1u);
    prompts::answer_host_key_prompt(tables, "p1", false);
    EXPECT_FALSE(first.get());
    EXPECT_EQ(closed_events_for("p1"), 1u);
    EXPECT_EQ(closed_events_for("p2"), 1u);
}

}  // namespace
}  // namespace quorv::ssh::hostkeys
