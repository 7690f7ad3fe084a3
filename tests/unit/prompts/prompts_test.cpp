#include "prompts/prompts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorv::prompts {
namespace {

template <class A>
struct Recorder {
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
    EXPECT_TRUE(table.withdraw("p"));
    EXPECT_FALSE(table.withdraw("p"));
    EXPECT_TRUE(rec.calls.empty());
}

TEST(PromptTable, AWaiterMayOpenAnotherQuestionWhileBeingAnswered) {
    // Waiters run outside the table's lock.
    PromptTable<bool> table;
    Recorder<bool> next;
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
    EXPECT_FALSE(got->has_value());
    answer_auth_prompt(prompts, "k", std::vector<std::string>{"late"});  // ignored
}

TEST(PassphrasePrompt, SecondAnswerIsRefusedWithTheSentence) {
    Prompts prompts;
    std::string received;
    prompts.passphrases.open("pp", [&](std::optional<PassphraseAnswer> a) {
        if (a && *a) received = std::string((*a)->view());
    });
    EXPECT_TRUE(answer_passphrase_prompt(prompts, "pp", crypto::SecretBytes::copy_of("hunter22")).ok());
    EXPECT_EQ(received, "hunter22");
    auto second = answer_passphrase_prompt(prompts, "pp", crypto::SecretBytes::copy_of("again"));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), "This passphrase question is no longer open.");
}

TEST(PassphraseCache, ClearRefusesPassphrasesFetchedBeforeIt) {
    PassphraseCache cache;
    auto before = cache.generation();
    EXPECT_TRUE(cache.put("bw", crypto::SecretBytes::copy_of("one"), before));
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.get("bw").has_value());
    EXPECT_FALSE(cache.put("bw", crypto::SecretBytes::copy_of("stale"), before));
    EXPECT_TRUE(cache.put("bw", crypto::SecretBytes::copy_of("fresh"), cache.generation()));
    ASSERT_TRUE(cache.get("bw").has_value());
    EXPECT_EQ(cache.get("bw")->view(), "fresh");
}

TEST(ForgetPassphrases, EmptiesTheCacheAndCancelsOpenQuestions) {
    Prompts prompts;
    prompts.passphrase_cache.put("k", crypto::SecretBytes::copy_of("secret"), 0);
    int cancelled = 0;
    prompts.passphrases.open("a", [&](std::optional<PassphraseAnswer> a) { cancelled += !a; });
    prompts.passphrases.open("b", [&](std::optional<PassphraseAnswer> a) { cancelled += !a; });
    forget_passphrases(prompts);
    EXPECT_EQ(prompts.passphrase_cache.size(), 0u);
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(prompts.passphrases.open_count(), 0u);
}

}  // namespace
}  // namespace quorv::prompts
