// The passphrase machinery over real prompt tables and a real prompter: the questions as the front
// end receives them, the answers as the commands give them, and the clocks moved by hand.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/lock_notice.hpp"
#include "pwmanager/unlock.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

namespace quorv::pwmanager {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
namespace asio = boost::asio;

struct Sent {
    std::string event;
    std::string payload;
};

class RecordingEmitter final : public dispatch::Emitter {
  public:
    std::vector<std::string> events;

  protected:
    Status deliver(std::string_view, std::string_view event, std::string) override {
        events.emplace_back(event);
        return ok_status();
    }
};

class UnlockTest : public ::testing::Test {
  protected:
    UnlockTest() {
        prompter->set_announcer(
            [this](std::string_view, std::string_view event, std::string payload) -> Status {
                if (!window_open) return make_error("No window can show the question.");
                std::lock_guard lock(mutex);
                sent.push_back({std::string(event), std::move(payload)});
                return ok_status();
            });
        env.prompts = &tables;
        env.prompt_timeout = 10s;
        env.expiry_poll = 20ms;
    }

    std::vector<Sent> events() {
        std::lock_guard lock(mutex);
        return sent;
    }
    std::vector<json::object> questions() {
        std::vector<json::object> out;
        for (const Sent& s : events())
            if (s.event == "pwmanager-passphrase-prompt") out.push_back(json::parse(s.payload).as_object());
        return out;
    }
    std::size_t closed_count() {
        std::size_t n = 0;
        for (const Sent& s : events()) n += s.event == "pwmanager-passphrase-prompt-closed";
        return n;
    }
    bool wait_until(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool wait_for_questions(std::size_t n) {
        return wait_until([&] { return questions().size() >= n && tables.passphrases.open_count() > 0; });
    }
    Status answer(const std::string& id, std::string passphrase) {
        return prompts::answer_passphrase_prompt(tables, id, &passphrase);
    }
    std::shared_ptr<UnlockScope> connect_scope(std::string target = "web-1") {
        return UnlockScope::create(PromptReason::connect(std::move(target)), prompter);
    }
    UnlockContext context(std::uint32_t remember = 900, std::uint64_t fingerprint = 42) {
        return UnlockContext{std::string("pb.example.test"), fingerprint, remember};
    }

    // A client run that accepts only `right`, recording each passphrase it was given.
    UnlockedRun<std::string> client(std::string right) {
        return [this, right](SharedPassphrase passphrase) -> asio::awaitable<CliAttempt<std::string>> {
            std::string given;
            if (passphrase)
                passphrase->value.open_with(
                    [&](std::span<const std::uint8_t> b) { given.assign(b.begin(), b.end()); });
            {
                std::lock_guard lock(mutex);
                runs.push_back(given);
            }
            if (given == right) co_return CliAttempt<std::string>::output("secret-of-entry");
            co_return CliAttempt<std::string>::key_unlock_failed(
                "Error: creating Client: get Private Key: unlock Key: openpgp: invalid data: private key "
                "checksum "
                "failure");
        };
    }

    std::future<Result<std::string>> start(std::shared_ptr<UnlockScope> scope, UnlockContext ctx,
                                           UnlockedRun<std::string> op, bool needs = true) {
        return std::async(std::launch::async, [this, scope, ctx, op, needs] {
            return rt.block_on(with_unlock<std::string>(env, scope, needs, ctx, op));
        });
    }

    runtime::ManualClock clock;
    prompts::Prompts tables{clock};
    int next_id = 0;
    std::shared_ptr<prompts::TablePrompter> prompter =
        std::make_shared<prompts::TablePrompter>(tables, [this] { return "p" + std::to_string(++next_id); });
    std::atomic<bool> window_open{true};
    UnlockEnv env;
    std::mutex mutex;
    std::vector<Sent> sent;
    std::vector<std::string> runs;
    runtime::Runtime rt{2, 2};
};

TEST_F(UnlockTest, TheQuestionCarriesEveryFieldInOrder) {
    auto result = start(connect_scope(), context(), client("right"));
    ASSERT_TRUE(wait_for_questions(1));
    EXPECT_EQ(
        events()[0].payload,
        R"({"promptId":"p1","provider":"passbolt","providerName":"Passbolt","reason":"connect",)"
        R"("target":"web-1","retry":false,"error":null,"rememberSecs":900,"server":"pb.example.test"})");
    ASSERT_TRUE(answer("p1", "right").ok());
    auto got = result.get();
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(*got, "secret-of-entry");
    EXPECT_EQ(closed_count(), 1u);

    auto list = start(UnlockScope::create(PromptReason::list(), prompter), context(900, 43), client("right"));
    ASSERT_TRUE(wait_for_questions(2));
    auto q = questions()[1];
    EXPECT_EQ(q["reason"], "list");
    EXPECT_TRUE(q["target"].is_null());
    ASSERT_TRUE(answer("p2", "right").ok());
    EXPECT_TRUE(list.get().ok());
}

TEST_F(UnlockTest, TwoLookupsOfOneAccountShareOneQuestion) {
    auto first = start(connect_scope("web-1"), context(), client("right"));
    auto second = start(connect_scope("web-2"), context(), client("right"));
    ASSERT_TRUE(wait_for_questions(1));
    ASSERT_TRUE(wait_until([&] { return tables.unlocks_in_flight.size() == 1; }));
    std::this_thread::sleep_for(50ms);  // the second lookup has joined the first's question
    ASSERT_TRUE(answer("p1", "right").ok());
    EXPECT_TRUE(first.get().ok());
    EXPECT_TRUE(second.get().ok());
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_EQ(runs, (std::vector<std::string>{"right", "right"}));
    EXPECT_EQ(tables.unlocks_in_flight.size(), 0u);

    // Remembered now: a third lookup in a new operation asks nothing.
    EXPECT_TRUE(start(connect_scope(), context(), client("right")).get().ok());
    EXPECT_EQ(questions().size(), 1u);
}

TEST_F(UnlockTest, ThreeRejectionsEndTheOperationWithTheClientsMessage) {
    auto result = start(connect_scope(), context(), client("right"));
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(wait_for_questions(static_cast<std::size_t>(i)));
        ASSERT_TRUE(answer("p" + std::to_string(i), "wrong" + std::to_string(i)).ok());
    }
    auto got = result.get();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(
        got.message(),
        "Error: creating Client: get Private Key: unlock Key: openpgp: invalid data: private key checksum "
        "failure");
    auto q = questions();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0]["retry"], false);
    EXPECT_TRUE(q[0]["error"].is_null());
    for (int i : {1, 2}) {
        EXPECT_EQ(q[static_cast<std::size_t>(i)]["retry"], true);
        EXPECT_EQ(q[static_cast<std::size_t>(i)]["error"], json::value(got.message()));
    }
    EXPECT_EQ(tables.passphrase_memory.size(), 0u) << "a rejected passphrase is not remembered";
}

TEST_F(UnlockTest, ARememberedPassphraseTheClientRejectsIsForgottenAndAskedAgain) {
    ASSERT_TRUE(tables.passphrase_memory.size() == 0u);
    auto first = start(connect_scope(), context(), client("old"));
    ASSERT_TRUE(wait_for_questions(1));
    ASSERT_TRUE(answer("p1", "old").ok());
    ASSERT_TRUE(first.get().ok());

    // The key changed elsewhere: the remembered passphrase no longer opens it.
    auto second = start(connect_scope(), context(), client("new"));
    ASSERT_TRUE(wait_for_questions(2));
    EXPECT_EQ(questions()[1]["retry"], true);
    ASSERT_TRUE(answer("p2", "new").ok());
    EXPECT_TRUE(second.get().ok());
    EXPECT_EQ(runs, (std::vector<std::string>{"old", "old", "new"}));
}

TEST_F(UnlockTest, CancelTimeOutAndNoWindowGiveTheirSentences) {
    auto cancelled = start(connect_scope(), context(), client("right"));
    ASSERT_TRUE(wait_for_questions(1));
    ASSERT_TRUE(prompts::answer_passphrase_prompt(tables, "p1", nullptr).ok());
    EXPECT_EQ(cancelled.get().message(), "Passbolt: cancelled");

    env.prompt_timeout = 50ms;
    auto timed_out = start(connect_scope(), context(), client("right"));
    EXPECT_EQ(timed_out.get().message(), "Passbolt: passphrase not entered");
    EXPECT_EQ(tables.passphrases.open_count(), 0u);
    EXPECT_EQ(closed_count(), 2u) << "the abandoned question is closed for the front end";

    const std::size_t before = events().size();
    auto no_scope = start(nullptr, context(), client("right"));
    EXPECT_EQ(no_scope.get().message(),
              "Passbolt: the passphrase is needed, but there is no window to ask in");
    EXPECT_EQ(events().size(), before) << "nothing is asked without a scope";

    window_open = false;
    auto no_window = start(connect_scope(), context(), client("right"));
    EXPECT_EQ(no_window.get().message(),
              "Passbolt: the passphrase is needed, but there is no window to ask in");
    EXPECT_TRUE(runs.empty());
}

TEST_F(UnlockTest, ForgetWhileAskingClosesTheQuestionAndFailsTheLookup) {
    auto result = start(connect_scope(), context(), client("right"));
    ASSERT_TRUE(wait_for_questions(1));
    prompts::forget_passphrases(tables);
    EXPECT_EQ(result.get().message(), "Passbolt: cancelled");
    EXPECT_GE(closed_count(), 1u);
    EXPECT_EQ(tables.passphrases.open_count(), 0u);
    EXPECT_EQ(answer("p1", "right").message(), "This passphrase question is no longer open.");
    EXPECT_TRUE(runs.empty());
}

TEST_F(UnlockTest, ASystemLockClosesOpenQuestionsAndForgetsPassphrases) {
    auto first = start(connect_scope(), context(900, 1), client("right"));
    ASSERT_TRUE(wait_for_questions(1));
    ASSERT_TRUE(answer("p1", "right").ok());
    ASSERT_TRUE(first.get().ok());
    ASSERT_EQ(tables.passphrase_memory.size(), 1u);

    auto open = start(connect_scope(), context(900, 2), client("right"));
    ASSERT_TRUE(wait_for_questions(2));
    RecordingEmitter emitter;
    desktop::LockNotice notice(tables, emitter);
    notice.system_locked();
    EXPECT_EQ(open.get().message(), "Passbolt: cancelled");
    EXPECT_EQ(tables.passphrase_memory.size(), 0u);
    EXPECT_EQ(emitter.events, std::vector<std::string>{"system-locked"});
    EXPECT_EQ(closed_count(), 2u);
}

TEST_F(UnlockTest, ASuspendLongerThanTheRememberTimeEndsTheRememberedPassphrase) {
    auto first = start(connect_scope(), context(60), client("right"));
    ASSERT_TRUE(wait_for_questions(1));
    ASSERT_TRUE(answer("p1", "right").ok());
    ASSERT_TRUE(first.get().ok());
    ASSERT_EQ(tables.passphrase_memory.size(), 1u);

    // Asleep for two minutes: the wall clock moved, the monotonic one did not.
    clock.set_system_now(clock.system_now() + 120s);
    EXPECT_TRUE(wait_until([&] { return tables.passphrase_memory.size() == 0; }))
        << "the expiry watch drops it without a lookup";

    auto second = start(connect_scope(), context(60), client("right"));
    ASSERT_TRUE(wait_for_questions(2));
    ASSERT_TRUE(answer("p2", "right").ok());
    EXPECT_TRUE(second.get().ok());
}

TEST_F(UnlockTest, WithoutRememberingASecondLookupOfTheOperationDoesNotAsk) {
    auto scope = connect_scope();
    auto first = start(scope, context(0), client("right"));
    ASSERT_TRUE(wait_for_questions(1));
    EXPECT_EQ(questions()[0]["rememberSecs"], 0);
    ASSERT_TRUE(answer("p1", "right").ok());
    ASSERT_TRUE(first.get().ok());
    EXPECT_EQ(tables.passphrase_memory.size(), 0u);
    EXPECT_TRUE(start(scope, context(0), client("right")).get().ok());
    EXPECT_EQ(questions().size(), 1u);
}

TEST_F(UnlockTest, NoPassphraseNeededRunsTheClientOnce) {
    auto failing = [](SharedPassphrase p) -> asio::awaitable<CliAttempt<std::string>> {
        EXPECT_EQ(p, nullptr);
        co_return CliAttempt<std::string>::key_unlock_failed("Error: wrong stored passphrase");
    };
    auto got = start(connect_scope(), context(), failing, false).get();
    EXPECT_EQ(got.message(), "Error: wrong stored passphrase");
    EXPECT_TRUE(events().empty());
}

TEST(SettingsFingerprint, SipHash13MatchesTheReferenceAndEachFieldCounts) {
    std::array<std::uint8_t, 16> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    std::array<std::uint8_t, 15> fifteen{};
    for (std::size_t i = 0; i < fifteen.size(); ++i) fifteen[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(siphash13(key, {}), 0xabac0158050fc4dcULL);
    EXPECT_EQ(siphash13(key, fifteen), 0xd320d86d2a519956ULL);
    const std::string text = "quorv passbolt account";
    EXPECT_EQ(siphash13(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
              0xd39c33ff765aca9aULL);

    const std::vector<std::uint8_t> key_a{1, 2, 3}, key_b{1, 2, 4};
    FingerprintInput base{std::string_view("/usr/bin/passbolt"), 1, "https://pb.example.test", 0,
                          std::span<const std::uint8_t>(key_a)};
    const std::uint64_t f = settings_fingerprint(base);
    FingerprintInput padded = base;
    padded.cli_path = " /usr/bin/passbolt\t";
    padded.server_address = "  https://pb.example.test ";
    EXPECT_EQ(settings_fingerprint(padded), f) << "trimmed";

    std::vector<FingerprintInput> changed(6, base);
    changed[0].cli_path = std::nullopt;
    changed[1].credentials = 0;
    changed[2].server_address = "https://pb2.example.test";
    changed[3].mfa_mode = 1;
    changed[4].private_key = std::span<const std::uint8_t>(key_b);
    changed[5].private_key = std::nullopt;
    for (std::size_t i = 0; i < changed.size(); ++i) EXPECT_NE(settings_fingerprint(changed[i]), f) << i;
}

}  // namespace
}  // namespace quorv::pwmanager
