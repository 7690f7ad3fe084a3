// pwmanager_list, pwmanager_test and pwmanager_status through the real dispatcher, on a real vault
// whose settings name the stand-in client: concurrent listings share one run, a save during a
// listing leaves it uncached, 1,200 entries give 500, and no log line holds a fixture secret.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <array>
#include <chrono>
#include <thread>

#include "crypto/random.hpp"
#include "crypto/shield.hpp"
#include "peers/fake_passbolt.hpp"
#include "state/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"
#include "vault/manager.hpp"

namespace quorv::pwmanager {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace json = boost::json;

// Drives the commands by name and JSON text through a TestShell over an AppState whose vaults were
// prepared with random keys. A test usually saves settings that point cli_path at the fake client,
// sets the scenario that shapes the client's next runs, and then calls a command. Results are
// judged from three sides: the answer's JSON, the runs the fake client recorded, and the captured
// log lines. The run count is what separates an answer from memory from one that started the
// client, since both look the same to the caller.
constexpr const char* kCmdPassphrase = "fixture passphrase 9#";
// Lies in the scenario as the secret of the entry named "database". The tests here only list, so
// it serves as a string that must not turn up in the log.
constexpr const char* kCmdPassword = "fixture-entry-password-Q7";
constexpr const char* kCmdTotp = "JBSWY3DPEHPK3PXPFIXT";
// Only searched for, never sent under this name: the search covers the private key that save()
// stores only as long as that key's text contains this fragment.
constexpr const char* kCmdKeyMaterial = "xcLYBGZfakeKeyForTestsOnly";

// The three entries stand in neither name nor id order, so a test can see the sorting: ignoring
// case the names give database, Mail, Web login, while sorting by bytes would put "database" last
// and sorting by id would put "Mail" last.
json::value command_scenario(std::initializer_list<std::pair<std::string_view, json::value>> extra = {}) {
    json::object o;
    o["passphrase"] = kCmdPassphrase;
    o["server"] = "https://pb.example.test";
    json::array entries;
    entries.push_back(json::object{{"ID", "00000000-0000-4000-8000-000000000002"},
                                   {"Name", "Web login"},
                                   {"Username", "alice"},
                                   {"URI", "https://web.example.test"}});
    entries.push_back(json::object{{"ID", "00000000-0000-4000-8000-000000000001"}, {"Name", "database"}});
    entries.push_back(json::object{{"ID", "00000000-0000-4000-8000-000000000003"}, {"Name", "Mail"}});
    o["entries"] = std::move(entries);
    o["secrets"] = json::object{{"00000000-0000-4000-8000-000000000001", kCmdPassword}};
    // Extras come last and replace a whole top-level key without merging: an extra "entries" would
    // drop the three above, while "list_op" or "generate" is simply added.
    for (auto& [k, v] : extra) o[k] = v;
    return o;
}

// Member order matters here: state_ is built from home_'s directory and shell_ from state_, so
// each must be declared after what it uses.
class ListCommands : public ::testing::Test {
  protected:
    ListCommands()
        : state_(state::AppState::create(home_.data_dir())), shell_(test::TestShell::create(state_)) {
        // log_ is a reference obtained from LogCapture::get, not a capture owned by the fixture,
        // so lines of an earlier test could still be in it and upset the checks that count exactly
        // one line.
        log_.clear();
        fake_.set_scenario(command_scenario());
        unlock();
    }
    // Lets go of the shell while the state, the fake client and the temporary home still exist.
    // The remaining members then go in reverse order of declaration, so state_ is released before
    // the directory it was created on.
    ~ListCommands() override { shell_.reset(); }

    // Gives the vault manager a user id and two random 32-byte keys, then prepares the vaults, all
    // under one hold of the vault lock. It blocks until that is done, so a test body can save
    // settings at once. It needs shell_ for its runtime and therefore runs last in the
    // constructor.
    void unlock() {
        auto vaults = state_->vault_lock;
        // The closure is called on the spot and lives until the end of this full expression, which
        // is after block_on returns, so the coroutine may use its captures throughout.
        shell_->runtime().block_on([&]() -> asio::awaitable<void> {
            auto guard = co_await vaults->lock();
            std::array<std::uint8_t, 32> kek{};
            std::array<std::uint8_t, 32> secret{};
            crypto::fill_random(kek);
            crypto::fill_random(secret);
            guard->manager.set_user_uuid(crypto::random_uuid_v4());
            guard->manager.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                                             crypto::Shielded::from_key_bytes(secret));
            Status prepared = co_await guard->manager.prepare_vaults();
            // EXPECT and not ASSERT: a failing ASSERT does a plain return, which a coroutine body
            // does not allow.
            EXPECT_TRUE(prepared.ok());
        }());
    }

    // Saves Passbolt settings that name the stand-in client.
    test::Answer save(bool enabled = true, const std::string& passphrase = kCmdPassphrase,
                      json::object extra = {}) {
        json::object passbolt{{"server_address", "https://pb.example.test"},
                              {"cli_path", fake_.program().string()},
                              {"credentials", "quorv"},
                              {"mfa_mode", "none"},
                              {"passphrase_mode", "stored"},
                              {"private_key", testpeers::kFakePassboltKey},
                              {"passphrase", passphrase}};
        // Applied after the defaults so that a caller can replace one: passing mfa_mode
        // "totp_secret" overrides "none" above, and totp_secret is a new key.
        for (auto& [k, v] : extra) passbolt[k] = v;
        // The switch sits beside the passbolt object, not in it, so save(false) keeps the client's
        // path and credentials and only turns the feature off.
        json::object config{{"enabled", enabled}, {"passbolt", std::move(passbolt)}};
        return shell_->call("pwmanager_save_config",
                            json::serialize(json::object{{"config", std::move(config)}}));
    }

    // Works for refusals too, whose text is a JSON string. Text that is not JSON makes parse
    // throw, which ends the test as failed.
    static json::value value_of(const test::Answer& a) { return json::parse(a.json); }
    // Counts only runs whose first argument is "list", so that a run for another purpose, such as
    // asking for the version, does not disturb the numbers. argv holds the arguments without the
    // program, and the emptiness test must come before argv[0] is read.
    std::size_t list_runs() const {
        std::size_t n = 0;
        for (const auto& r : fake_.runs()) n += (!r.argv.empty() && r.argv[0] == "list") ? 1 : 0;
        return n;
    }

    // Captured at trace level, so the search for secrets also covers the most detailed lines.
    test::LogCapture& log_ = test::LogCapture::get("trace");
    test::TempHome home_;
    testpeers::FakePassbolt fake_;
    std::shared_ptr<state::AppState> state_;
    std::shared_ptr<test::TestShell> shell_;
};

TEST_F(ListCommands, ConcurrentListingsShareOneRunAndTypingStartsNone) {
    ASSERT_TRUE(save().resolved);
    // The delay of 0.8 s keeps the first run going while the other two requests arrive. Without it
    // they might find a finished listing, which would test the cache and not the sharing of a run.
    fake_.set_scenario(command_scenario({{"list_op", json::object{{"sleep", 0.8}}}}));
    std::vector<test::TestShell::Outcome> calls;
    // invoke returns before the answer is there, so the three calls overlap; taking each answer
    // inside this loop would make them run one after another.
    for (int i = 0; i < 3; ++i)
        calls.push_back(
            shell_->invoke("pwmanager_list", R"({"provider":"passbolt","query":null,"refresh":null})"));
    std::vector<test::Answer> answers;
    for (auto& c : calls) answers.push_back(c.answer.get());
    for (const auto& a : answers) {
        ASSERT_TRUE(a.resolved) << a.json;
        EXPECT_EQ(a.json, answers[0].json);
    }
    const json::array entries = value_of(answers[0]).as_array();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].as_object().at("name").as_string(), "database");
    // Comparing the serialized text fixes the key names and their order, and shows that an entry
    // without a folder is answered with a null folder_id, not with the key left out.
    EXPECT_EQ(json::serialize(entries[2]),
              R"({"id":"00000000-0000-4000-8000-000000000002","name":"Web login","username":"alice",)"
              R"("uri":"https://web.example.test","folder_id":null})");
    EXPECT_EQ(list_runs(), 1u);

    // Each query matches only "Web login", and none may start the client, so the count below stays
    // at 1.
    for (const char* q : {"w", "we", "web"}) {
        auto typed =
            shell_->call("pwmanager_list", std::string(R"({"provider":"passbolt","query":")") + q + "\"}");
        ASSERT_TRUE(typed.resolved);
        EXPECT_EQ(value_of(typed).as_array().size(), 1u) << q;
    }
    EXPECT_EQ(list_runs(), 1u);
    // A listing is in memory at this point, so only the refresh flag can explain the second run.
    auto refreshed = shell_->call("pwmanager_list", R"({"provider":"passbolt","refresh":true})");
    ASSERT_TRUE(refreshed.resolved);
    EXPECT_EQ(list_runs(), 2u);
}

TEST_F(ListCommands, ASaveDuringAListingLeavesItUncached) {
    ASSERT_TRUE(save().resolved);
    // The run has to be still going when the second save arrives; 1.5 s leaves time to notice the
    // run and save.
    fake_.set_scenario(command_scenario({{"list_op", json::object{{"sleep", 1.5}}}}));
    auto pending = shell_->invoke("pwmanager_list", R"({"provider":"passbolt"})");
    // Waits up to 3000 × 10 ms = 30 s for the client to have started. Saving earlier could let the
    // listing begin with the new settings, and then there would be no change during the run.
    for (int i = 0; i < 3000 && fake_.runs().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(fake_.runs().size(), 1u);
    // Saves the same values again: the save itself makes the running listing uncacheable, even
    // with nothing different in it.
    ASSERT_TRUE(save().resolved);
    const test::Answer first = pending.answer.get();
    ASSERT_TRUE(first.resolved) << first.json;
    EXPECT_EQ(value_of(first).as_array().size(), 3u);
    EXPECT_EQ(log_.count("pwmanager: a listing finished after the settings changed; not cached"), 1u);

    fake_.set_scenario(command_scenario());
    // The first listing was not kept, so this one runs the client again (2 runs) and is cached;
    // the next one is answered from memory and the count stays at 2.
    ASSERT_TRUE(shell_->call("pwmanager_list", R"({"provider":"passbolt"})").resolved);
    EXPECT_EQ(list_runs(), 2u);
    ASSERT_TRUE(shell_->call("pwmanager_list", R"({"provider":"passbolt"})").resolved);
    EXPECT_EQ(list_runs(), 2u);
}

TEST_F(ListCommands, TwelveHundredEntriesGiveFiveHundred) {
    ASSERT_TRUE(save().resolved);
    // Names carry zero-padded numbers, so text order equals number order and the 500 answered are
    // 00001 to 00500: the front of the sorted listing.
    fake_.set_scenario(command_scenario({{"generate", 1200}}));
    auto got = shell_->call("pwmanager_list", R"({"provider":"passbolt","query":null})");
    ASSERT_TRUE(got.resolved) << got.json;
    const json::array entries = value_of(got).as_array();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().as_object().at("name").as_string(), "Entry 00001");
    EXPECT_EQ(entries.back().as_object().at("name").as_string(), "Entry 00500");
}

TEST_F(ListCommands, TheTestSignsInAndFillsTheCache) {
    ASSERT_TRUE(save().resolved);
    auto tested = shell_->call("pwmanager_test", R"({"provider":"passbolt"})");
    ASSERT_TRUE(tested.resolved) << tested.json;
    EXPECT_EQ(tested.json, R"({"ok":true,"entries":3,"message":"Connected to Passbolt: 3 entries visible"})");
    // The line is matched by its fixed pieces because the elapsed time between them differs from
    // run to run.
    EXPECT_EQ(log_.count({"pwmanager: test provider=passbolt ok entries=3 in ", "ms"}), 1u);
    ASSERT_TRUE(shell_->call("pwmanager_list", R"({"provider":"passbolt"})").resolved);
    EXPECT_EQ(list_runs(), 1u);
    // The test always runs the client afresh.
    ASSERT_TRUE(shell_->call("pwmanager_test", R"({"provider":"passbolt"})").resolved);
    EXPECT_EQ(list_runs(), 2u);
}

TEST_F(ListCommands, AFailedSignInIsAnAnswerOfTheTestButAFailureOfTheList) {
    // The save succeeds with a wrong passphrase, as it is not tried against the key then; the
    // mistake shows at the first run of the client.
    ASSERT_TRUE(save(true, "not the passphrase").resolved);
    const std::string unlock =
        "Passbolt: could not unlock the private key: wrong passphrase, or not a valid Passbolt key.";
    auto tested = shell_->call("pwmanager_test", R"({"provider":"passbolt"})");
    ASSERT_TRUE(tested.resolved) << tested.json;
    // The test command resolves with ok false and the reason as its message, while the list
    // command below rejects with the same text as a bare JSON string.
    EXPECT_EQ(value_of(tested),
              (json::value(json::object{{"ok", false}, {"entries", 0}, {"message", unlock}})));
    EXPECT_EQ(log_.count({"pwmanager: test provider=passbolt failed in ", unlock}), 1u);
    auto listed = shell_->call("pwmanager_list", R"({"provider":"passbolt"})");
    EXPECT_FALSE(listed.resolved);
    EXPECT_EQ(listed.json, json::serialize(json::value(unlock)));
}

TEST_F(ListCommands, RefusalsBeforeAnyRun) {
    const std::string off =
        "\"Password managers are turned off. Turn them on in Settings → Password managers.\"";
    ASSERT_TRUE(save(false).resolved);
    auto tested = shell_->call("pwmanager_test", R"({"provider":"passbolt"})");
    EXPECT_FALSE(tested.resolved);
    EXPECT_EQ(tested.json, off);
    auto listed = shell_->call("pwmanager_list", R"({"provider":"passbolt"})");
    EXPECT_FALSE(listed.resolved);
    EXPECT_EQ(listed.json, off);

    // Password managers are still turned off here, yet the answer names the unknown provider: the
    // provider is checked before the switch, and its case counts.
    auto capital = shell_->call("pwmanager_list", R"({"provider":"Passbolt"})");
    EXPECT_FALSE(capital.resolved);
    EXPECT_EQ(capital.json, "\"Unknown password manager 'Passbolt'\"");
    // A name echoed in an error is cut: of 100 letters the first 40 remain, followed by an
    // ellipsis.
    auto long_one = shell_->call("pwmanager_test", R"({"provider":")" + std::string(100, 'p') + "\"}");
    EXPECT_FALSE(long_one.resolved);
    EXPECT_EQ(long_one.json, "\"Unknown password manager '" + std::string(40, 'p') + "…'\"");
    EXPECT_FALSE(shell_->call("pwmanager_list", R"({"query":"x"})").resolved);
    EXPECT_TRUE(fake_.runs().empty());
}

TEST_F(ListCommands, StatusReportsTheClientAndItsVersion) {
    ASSERT_TRUE(save().resolved);
    auto status = shell_->call("pwmanager_status", "{}");
    ASSERT_TRUE(status.resolved) << status.json;
    EXPECT_EQ(value_of(status),
              (json::value(json::array{json::object{{"id", "passbolt"},
                                                    {"name", "Passbolt"},
                                                    {"enabled", true},
                                                    {"available", true},
                                                    {"configured", true},
                                                    {"version", "v0.4.2"},
                                                    {"detail", fake_.program().string()}}})));
    // Switched off: the client is looked for but never run.
    ASSERT_TRUE(save(false).resolved);
    // Taken after the save, so that a difference later can only come from the status call.
    const std::size_t runs = fake_.runs().size();
    auto off = shell_->call("pwmanager_status", "{}");
    ASSERT_TRUE(off.resolved);
    EXPECT_EQ(value_of(off).as_array()[0].as_object().at("version"), nullptr);
    EXPECT_EQ(value_of(off).as_array()[0].as_object().at("available"), true);
    EXPECT_EQ(fake_.runs().size(), runs);
}

TEST_F(ListCommands, StatusWithTheVaultLockedUsesTheDefaults) {
    // A second state on its own directory that never goes through unlock(); the fixture's own
    // unlocked state is not touched.
    auto locked_state = state::AppState::create(home_.root() / "other-data");
    auto locked_shell = test::TestShell::create(locked_state);
    auto status = locked_shell->call("pwmanager_status", "{}");
    ASSERT_TRUE(status.resolved) << status.json;
    // Kept in a variable because s below refers into it; a reference into the temporary that
    // value_of returns would dangle.
    const json::value answer = value_of(status);
    const json::object& s = answer.as_array()[0].as_object();
    EXPECT_EQ(s.at("enabled"), false);
    EXPECT_EQ(s.at("configured"), false);
    EXPECT_EQ(s.at("version"), nullptr);
    locked_shell.reset();
}

TEST_F(ListCommands, NoLogLineHoldsAFixtureSecret) {
    ASSERT_TRUE(save().resolved);
    ASSERT_TRUE(shell_->call("pwmanager_test", R"({"provider":"passbolt"})").resolved);
    ASSERT_TRUE(shell_->call("pwmanager_list", R"({"provider":"passbolt","query":"web"})").resolved);
    ASSERT_TRUE(shell_->call("pwmanager_status", "{}").resolved);
    // The mistyped passphrase counts as a secret as well and is among the strings searched for
    // below, so the error path must not log it either.
    ASSERT_TRUE(save(true, "a wrong one").resolved);
    ASSERT_TRUE(shell_->call("pwmanager_test", R"({"provider":"passbolt"})").resolved);
    fake_.set_scenario(command_scenario({{"mfa", "totp"}, {"totp_secret", kCmdTotp}}));
    ASSERT_TRUE(
        save(true, kCmdPassphrase, {{"mfa_mode", "totp_secret"}, {"totp_secret", kCmdTotp}}).resolved);
    auto tested = shell_->call("pwmanager_test", R"({"provider":"passbolt"})");
    ASSERT_TRUE(tested.resolved);
    EXPECT_EQ(value_of(tested).as_object().at("ok"), true) << tested.json;
    // Shows that the TOTP secret did reach the client, through its environment. Without this, its
    // absence from the log could merely mean it was never used.
    EXPECT_EQ(fake_.runs().back().env.at("MFATOTPTOKEN"), kCmdTotp);
    // With no captured lines the loop below would pass without checking anything.
    ASSERT_FALSE(log_.lines().empty());
    for (const std::string& line : log_.lines()) {
        for (const char* secret : {kCmdPassphrase, kCmdPassword, kCmdTotp, kCmdKeyMaterial, "a wrong one"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace quorv::pwmanager
