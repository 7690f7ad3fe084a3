/*
 * Exercises the prompt tables and the passphrase memory behind them. A waiter stored under an id
 * is called with an optional: a value is the answer, nullopt says the table cancelled the
 * question. For auth and passphrase questions the answer can itself be empty, so a cancel can
 * arrive at either of two levels. The memory tests set a ManualClock by hand instead of sleeping,
 * and hand keep a generation that has to be current for the entry to be stored.
 */
#include "prompts/prompts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <span>

#include <optional>
#include <string>
#include <vector>

namespace quorv::prompts {
namespace {

// Its waiter captures `this`, so a recorder must stay at its address for as long as the table may
// still call it.
template <class A>
struct Recorder {
    // One entry per call, nullopt for a cancel, so the size also tells how often the waiter ran.
    std::vector<std::optional<A>> calls;
    typename PromptTable<A>::Waiter waiter() {
        return [this](std::optional<A> a) { calls.push_back(std::move(a)); };
    }
};

TEST(PromptTable, AnswersEachQuestionOnce) {
    PromptTable<bool> table;
    Recorder<bool> rec;
    table.open("p1", rec.waiter());
    EXPECT_TRUE(table.answer("p1", true));
    // The second answer differs from the first, so a waiter wrongly called again would leave a
    // visible false.
    EXPECT_FALSE(table.answer("p1", false));
    EXPECT_FALSE(table.answer("never-asked", true));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0], std::optional<bool>(true));
    EXPECT_EQ(table.open_count(), 0u);
}

TEST(PromptTable, CancelAllTellsEveryWaiterAndEmptiesTheTable) {
    PromptTable<bool> table;
    Recorder<bool> a, b;
    table.open("a", a.waiter());
    table.open("b", b.waiter());
    EXPECT_EQ(table.cancel_all(), 2u);
    // Comparing the whole vector checks two things at once: exactly one call, and that call a
    // cancel.
    EXPECT_EQ(a.calls, std::vector<std::optional<bool>>{std::nullopt});
    EXPECT_EQ(b.calls, std::vector<std::optional<bool>>{std::nullopt});
    EXPECT_FALSE(table.answer("a", true));
}

TEST(PromptTable, ReopeningAnIdCancelsTheEarlierQuestion) {
    PromptTable<bool> table;
    Recorder<bool> first, second;
    table.open("p", first.waiter());
    table.open("p", second.waiter());
    EXPECT_EQ(first.calls, std::vector<std::optional<bool>>{std::nullopt});
    EXPECT_TRUE(table.answer("p", false));
    EXPECT_EQ(second.calls, std::vector<std::optional<bool>>{false});
}

TEST(PromptTable, WithdrawDropsTheWaiterUncalled) {
    PromptTable<bool> table;
    Recorder<bool> rec;
    table.open("p", rec.waiter());
    // Unlike a cancel, the waiter hears nothing; the result only tells whether the id was open.
    EXPECT_TRUE(table.withdraw("p"));
    EXPECT_FALSE(table.withdraw("p"));
    EXPECT_TRUE(rec.calls.empty());
}

TEST(PromptTable, AWaiterMayOpenAnotherQuestionWhileBeingAnswered) {
    // Waiters run outside the table's lock.
    PromptTable<bool> table;
    Recorder<bool> next;
    // open runs here inside answer, on the same thread and table, so a plain mutex still held
    // during the call could hang the test.
    table.open("p", [&](std::optional<bool>) { table.open("q", next.waiter()); });
    EXPECT_TRUE(table.answer("p", true));
    EXPECT_TRUE(table.is_open("q"));
}

TEST(AuthPrompt, CancelledAnswerReachesTheWaiterAsNoAnswers) {
    Prompts prompts;
    std::optional<AuthAnswers> got;
    prompts.auth.open("k", [&](std::optional<AuthAnswers> a) { got = std::move(a); });
    answer_auth_prompt(prompts, "k", std::nullopt);
    ASSERT_TRUE(got.has_value());
    // The outer optional shows that the waiter was answered, the empty inner one that the answer
    // was a cancel. A cancel by the table would have left `got` itself empty.
    EXPECT_FALSE(got->has_value());
    answer_auth_prompt(prompts, "k", std::vector<std::string>{"late"});  // ignored
}

// Each call makes a new shared object, so the tests can compare recalled passphrases by pointer.
SharedPassphrase sealed(std::string text) {
    auto entered = prompts::protect_entered_passphrase(text);
    return std::make_shared<const prompts::EnteredPassphrase>(std::move(*entered));
}

// Copies the bytes inside the callback, so nothing refers to the span after open_with returns.
std::string opened(const SharedPassphrase& passphrase) {
    std::string out;
    passphrase->value.open_with([&](std::span<const std::uint8_t> b) { out.assign(b.begin(), b.end()); });
    return out;
}

TEST(PassphrasePrompt, SecondAnswerIsRefusedWithTheSentence) {
    Prompts prompts;
    std::string received;
    prompts.passphrases.open("pp", [&](std::optional<SharedPassphrase> a) {
        // Both levels are tested in this order, as `*a` may only be read when `a` holds a value.
        if (a && *a) received = opened(*a);
    });
    std::string typed = "hunter22";
    EXPECT_TRUE(answer_passphrase_prompt(prompts, "pp", &typed).ok());
    EXPECT_EQ(received, "hunter22");
    EXPECT_TRUE(typed.empty()) << "the typed text is taken over";
    std::string again = "again";
    auto second = answer_passphrase_prompt(prompts, "pp", &again);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), "This passphrase question is no longer open.");
    // A null pointer means cancel, and a closed question refuses that with the same sentence.
    auto cancel = answer_passphrase_prompt(prompts, "pp", nullptr);
    EXPECT_EQ(cancel.message(), "This passphrase question is no longer open.");
}

TEST(PassphrasePrompt, AMalformedAnswerIsRefusedAndTheQuestionStaysOpen) {
    struct Case {
        std::string typed;
        const char* error;  // null: accepted
    };
    // 1024 and 1025 bytes sit on either side of the limit. The explicit length 5 keeps the bytes
    // after the NUL; without it the string would end at "ab".
    const Case cases[] = {
        {"", "Enter the passphrase."},
        {std::string(1025, 'x'), "The passphrase is too long (at most 1024 bytes)."},
        {std::string("ab\0cd", 5), "The passphrase contains a NUL character."},
        {std::string(1024, 'x'), nullptr},
    };
    for (const Case& c : cases) {
        Prompts prompts;
        int answers = 0;
        prompts.passphrases.open("pp", [&](std::optional<SharedPassphrase>) { ++answers; });
        // A copy is needed because the case is const and an accepted answer empties the string it
        // is given.
        std::string typed = c.typed;
        Status status = answer_passphrase_prompt(prompts, "pp", &typed);
        if (c.error) {
            ASSERT_FALSE(status.ok()) << c.typed.size();
            EXPECT_EQ(status.message(), c.error);
            // A refusal must not use up the waiter, so the user can try again under the same id.
            EXPECT_TRUE(prompts.passphrases.is_open("pp"));
            EXPECT_EQ(answers, 0);
        } else {
            EXPECT_TRUE(status.ok()) << status.message();
            EXPECT_EQ(answers, 1);
        }
    }
}

TEST(PassphraseAnswer, NoneIsACancel) {
    Prompts prompts;
    bool cancelled = false;
    prompts.passphrases.open("pp", [&](std::optional<SharedPassphrase> a) { cancelled = !a || !*a; });
    EXPECT_TRUE(answer_passphrase_prompt(prompts, "pp", nullptr).ok());
    EXPECT_TRUE(cancelled);
}

using namespace std::chrono_literals;

TEST(PassphraseMemory, KeepsUntilTheFirstOfBothClocksRunsOut) {
    runtime::ManualClock clock;
    PassphraseMemory memory(clock);
    auto p = sealed("pp-one");
    ASSERT_TRUE(memory.keep(7, p, memory.generation(), 60s).has_value());
    clock.advance(59s);
    EXPECT_EQ(memory.recall(7), p);
    // 59 s + 1 s is exactly the 60 s lifetime, so an entry is already gone at its deadline, not
    // just after it.
    clock.advance(1s);
    EXPECT_EQ(memory.recall(7), nullptr) << "the monotonic deadline has passed";
    EXPECT_EQ(memory.size(), 0u) << "an expired entry is dropped by the recall";

    // A suspend: the wall clock moves on while the monotonic clock stands still.
    ASSERT_TRUE(memory.keep(7, p, memory.generation(), 60s).has_value());
    clock.set_system_now(clock.system_now() + 61s);
    EXPECT_EQ(memory.recall(7), nullptr);

    // A wall clock set back before the storing time ends the entry too.
    ASSERT_TRUE(memory.keep(7, p, memory.generation(), 60s).has_value());
    clock.set_system_now(clock.system_now() - 1s);
    EXPECT_EQ(memory.recall(7), nullptr);
}

TEST(PassphraseMemory, KeepRefusesZeroDurationAndAnOldGeneration) {
    runtime::ManualClock clock;
    PassphraseMemory memory(clock);
    auto p = sealed("pp-two");
    EXPECT_FALSE(memory.keep(1, p, memory.generation(), 0s).has_value());
    // Taken before forget_all, which moves the generation on: a passphrase entered earlier cannot
    // slip back in afterwards.
    const auto before = memory.generation();
    memory.forget_all();
    EXPECT_FALSE(memory.keep(1, p, before, 60s).has_value());
    EXPECT_EQ(memory.size(), 0u);

    auto first = memory.keep(1, p, memory.generation(), 60s);
    clock.advance(10s);
    // Ten seconds later the deadline is still the first one, 60 s after the start and not 70 s, so
    // repeated use does not prolong an entry.
    EXPECT_EQ(memory.keep(1, p, memory.generation(), 60s), first) << "the same passphrase keeps its deadline";
    auto other = sealed("pp-three");
    EXPECT_NE(memory.keep(1, other, memory.generation(), 60s), first);
    EXPECT_EQ(memory.recall(1), other);
}

TEST(PassphraseMemory, ForgetBySerialAndPurge) {
    runtime::ManualClock clock;
    PassphraseMemory memory(clock);
    auto a = sealed("pp-a");
    auto b = sealed("pp-b");
    // A new memory starts at generation 0, so the literal is current here.
    memory.keep(1, a, 0, 60s);
    memory.keep(2, a, 0, 60s);
    memory.keep(3, b, 0, 600s);
    // Keys 1 and 2 share one passphrase and so one serial; a single call drops both and leaves
    // only key 3.
    EXPECT_TRUE(memory.forget_serial(a->serial));
    EXPECT_FALSE(memory.forget_serial(a->serial));
    EXPECT_EQ(memory.size(), 1u);
    EXPECT_TRUE(memory.purge_expired(b->serial, clock.steady_now(), clock.system_now()));
    // Only the wall time passed in is 600 s later, which alone ends the 600 s entry. The result is
    // true while the serial is still held and false once it is gone.
    EXPECT_FALSE(memory.purge_expired(b->serial, clock.steady_now(), clock.system_now() + 600s));
    EXPECT_EQ(memory.size(), 0u);
}

TEST(ForgetPassphrases, EmptiesTheMemoryAndCancelsOpenQuestions) {
    Prompts prompts;
    prompts.passphrase_memory.keep(1, sealed("secret"), 0, std::chrono::seconds(60));
    int cancelled = 0;
    // Adds 1 only for an empty outer optional, so a null passphrase would not count as a cancel by
    // the table.
    prompts.passphrases.open("a", [&](std::optional<SharedPassphrase> a) { cancelled += !a; });
    prompts.passphrases.open("b", [&](std::optional<SharedPassphrase> a) { cancelled += !a; });
    forget_passphrases(prompts);
    EXPECT_EQ(prompts.passphrase_memory.size(), 0u);
    EXPECT_EQ(prompts.passphrase_memory.generation(), 1u);
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(prompts.passphrases.open_count(), 0u);
    EXPECT_EQ(cancel_passphrase_prompts(prompts), 0u);
}

}  // namespace
}  // namespace quorv::prompts
