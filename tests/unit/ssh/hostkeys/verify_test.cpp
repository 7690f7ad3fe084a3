// The host-key decision against real store files in a private folder, asking through a real
// TablePrompter: asked and stored then silent, a swapped key asked as changed, every
// StrictHostKeyChecking mode, unanswered and unaskable questions, and the client's check.
#include <sys/stat.h>

#include "runtime/runtime.hpp"
#include "ssh/base/error.hpp"
#include "ssh/hostkeys/verify.hpp"
#include "support.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::hostkeys {
namespace {

using namespace std::chrono_literals;
using test::FakeFrontEnd;
using test::ProcessLog;

class HostKeyVerifyTest : public ::testing::Test {
  protected:
    HostKeyVerifyTest() {
        ProcessLog::get().clear();
        prompter.set_announcer(front.announcer());
        use_store(known_hosts_json_path(home.data_dir()));
    }
    void use_store(std::filesystem::path file) {
        path = std::move(file);
        context.store = std::make_shared<HostIdentityFile>(path);
    }
    IdentityVerdict check(StrictHostKeyChecking mode, std::string fingerprint, std::uint16_t port = 22) {
        HostIdentity identity{"server.test", port, host_store_key("server.test", port),
                              std::move(fingerprint), "ssh-ed25519"};
        return rt.block_on(verify_host_identity(context, std::move(identity), mode));
    }
    std::optional<std::string> on_record(std::string_view key = "server.test:22") {
        return context.store->lookup(key);
    }
    HostKeyPolicy policy(StrictHostKeyChecking mode) {
        HostKeyPolicy p;
        p.mode = mode;
        p.context = context;
        return p;
    }
    static HostKey server_key(std::string fingerprint) {
        return HostKey{"server.test", 22, "ssh-ed25519", std::move(fingerprint), "AAAA", std::nullopt};
    }

    quorv::test::TempHome home;
    std::filesystem::path path;
    prompts::Prompts tables;
    int next_id = 0;
    prompts::TablePrompter prompter{tables, [this] { return "p" + std::to_string(++next_id); }};
    FakeFrontEnd front{tables};
    runtime::Runtime rt{2, 2};
    IdentityCheckContext context{nullptr, &prompter, front.announcer(), &rt, 10s};
};

TEST_F(HostKeyVerifyTest, AnAcceptedKeyIsStoredAndThenPassesSilently) {
    front.answer_host_keys_with(true);
    IdentityVerdict first = check(StrictHostKeyChecking::ask, "fpA");
    EXPECT_TRUE(first.accepted);
    auto asked = front.sent("ssh-hostkey-prompt");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(
        asked[0].payload,
        R"({"promptId":"p1","host":"server.test","port":22,"fingerprint":"fpA","keyType":"ssh-ed25519",)"
        R"("changed":false,"oldFingerprint":null})")
        << "the own store's question carries no randomart and no DNS outcome";
    EXPECT_EQ(quorv::test::read_file(path), "{\n  \"entries\": {\n    \"server.test:22\": \"fpA\"\n  }\n}\n");
    EXPECT_EQ(ProcessLog::get().count("INFO quorv_lib::ssh::client: Host identity unknown for server.test:22 "
                                      "\u2014 prompting (TOFU)"),
              1u);
    EXPECT_EQ(ProcessLog::get().count("INFO quorv_lib::ssh::client: Host identity accepted by user for "
                                      "server.test:22"),
              1u);

    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    front.clear();
    ProcessLog::get().clear();
    front.answer_host_keys_with(false);  // would refuse, were it asked
    EXPECT_TRUE(check(StrictHostKeyChecking::ask, "fpA").accepted);
    EXPECT_TRUE(front.sent().empty()) << "no question, no event";
    EXPECT_EQ(ProcessLog::get().count("Host identity"), 0u) << "no log line";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "no write";
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(HostKeyVerifyTest, ASwappedKeyIsAskedAsChangedAndReplacesTheOldOneOnlyWhenAccepted) {
    ASSERT_TRUE(context.store->record("server.test:22", "fpA"));
    front.answer_host_keys_with(false);
    IdentityVerdict refused = check(StrictHostKeyChecking::ask, "fpB");
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.refusal, "The host key for server.test:22 was not accepted");
    auto asked = front.sent("ssh-hostkey-prompt");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].payload.find(R"("changed":true,"oldFingerprint":"fpA"})"), std::string::npos)
        << asked[0].payload;
    EXPECT_EQ(on_record(), "fpA");
    EXPECT_TRUE(front.sent("ssh-hostkey-refused").empty()) << "the front end knows its own answer";
    EXPECT_EQ(ProcessLog::get().count("WARN quorv_lib::ssh::client: Host identity CHANGED for server.test:22 "
                                      "(possible MITM). Old: fpA, New: fpB"),
              1u);
    EXPECT_EQ(
        ProcessLog::get().count("WARN quorv_lib::ssh::client: Host identity rejected for server.test:22 "
                                "\u2014 aborting connect"),
        1u);

    front.answer_host_keys_with(true);
    EXPECT_TRUE(check(StrictHostKeyChecking::ask, "fpB").accepted);
    EXPECT_EQ(on_record(), "fpB");
    EXPECT_EQ(context.store->read().entries.size(), 1u);
}

TEST_F(HostKeyVerifyTest, EveryModeDecidesAsItsTableSays) {
    enum class Situation { unknown, changed, same };
    struct Case {
        StrictHostKeyChecking mode;
        std::optional<bool> user;  // the answer when asked
        Situation situation;
        bool accepted;
        bool asked;
        std::optional<std::string> stored_after;
        std::string refused_event_reason;  // empty: none sent
    };
    using enum StrictHostKeyChecking;
    const std::string unknown_refused =
        "No host key is known for server.test:22 and StrictHostKeyChecking is on";
    const std::string changed_refused =
        "The host key for server.test:22 has CHANGED and StrictHostKeyChecking does not allow asking";
    const Case cases[] = {
        {yes, std::nullopt, Situation::unknown, false, false, std::nullopt, unknown_refused},
        {yes, std::nullopt, Situation::changed, false, false, "fpA", changed_refused},
        {yes, std::nullopt, Situation::same, true, false, "fpB", ""},
        {accept_new, std::nullopt, Situation::unknown, true, false, "fpB", ""},
        {accept_new, std::nullopt, Situation::changed, false, false, "fpA", changed_refused},
        {accept_new, std::nullopt, Situation::same, true, false, "fpB", ""},
        {no, std::nullopt, Situation::unknown, true, false, "fpB", ""},
        {no, std::nullopt, Situation::changed, true, false, "fpB", ""},
        {no, std::nullopt, Situation::same, true, false, "fpB", ""},
        {ask, true, Situation::unknown, true, true, "fpB", ""},
        {ask, true, Situation::changed, true, true, "fpB", ""},
        {ask, false, Situation::unknown, false, true, std::nullopt, ""},
        {ask, false, Situation::changed, false, true, "fpA", ""},
        {ask, false, Situation::same, true, false, "fpB", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        use_store(home.root() / ("case" + std::to_string(n++)) / "known_hosts.json");
        if (c.situation != Situation::unknown) {
            ASSERT_TRUE(
                context.store->record("server.test:22", c.situation == Situation::changed ? "fpA" : "fpB"));
        }
        front.clear();
        front.answer_host_keys_with(c.user);

        IdentityVerdict verdict = check(c.mode, "fpB");
        EXPECT_EQ(verdict.accepted, c.accepted);
        EXPECT_EQ(front.sent("ssh-hostkey-prompt").size(), c.asked ? 1u : 0u);
        EXPECT_EQ(on_record(), c.stored_after);
        auto refused = front.sent("ssh-hostkey-refused");
        if (c.refused_event_reason.empty()) {
            EXPECT_TRUE(refused.empty());
        } else {
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].payload,
                      R"({"host":"server.test","port":22,"reason":")" + c.refused_event_reason + "\"}");
            EXPECT_EQ(verdict.refusal, c.refused_event_reason);
            EXPECT_GE(
                ProcessLog::get().count("WARN quorv_lib::ssh::client: Host key for server.test:22 refused: " +
                                        c.refused_event_reason),
                1u);
        }
        if (c.situation == Situation::unknown && !c.accepted) {
            EXPECT_FALSE(std::filesystem::exists(path)) << "a refusal writes nothing";
        }
    }
}

TEST_F(HostKeyVerifyTest, ModesWithoutAQuestionStillLogWhatTheyDo) {
    EXPECT_TRUE(check(StrictHostKeyChecking::accept_new, "fpA").accepted);
    EXPECT_EQ(ProcessLog::get().count("Host identity unknown for server.test:22 \u2014 prompting (TOFU)"),
              1u);
    EXPECT_EQ(ProcessLog::get().count("Host identity accepted by user for server.test:22"), 1u);
}

TEST_F(HostKeyVerifyTest, StoreKeysAndFingerprintsAreComparedAsExactTexts) {
    ASSERT_TRUE(context.store->record("server.test:22", "fpA"));
    front.answer_host_keys_with(false);
    EXPECT_FALSE(check(StrictHostKeyChecking::ask, "FPA").accepted) << "letter case counts";
    EXPECT_FALSE(check(StrictHostKeyChecking::ask, "fpA", 2222).accepted)
        << "another port is another identity";
    auto asked = front.sent("ssh-hostkey-prompt");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].payload.find(R"("changed":true)"), std::string::npos);
    EXPECT_NE(
        asked[1].payload.find(R"("port":2222,"fingerprint":"fpA","keyType":"ssh-ed25519","changed":false)"),
        std::string::npos)
        << asked[1].payload;
}

TEST_F(HostKeyVerifyTest, AnUnansweredQuestionRefusesTheConnectWithItsSentence) {
    auto p = policy(StrictHostKeyChecking::ask);
    p.context.prompt_limit = 50ms;
    auto check = make_host_key_check(std::move(p));
    Status status = rt.block_on(check(server_key("fpA")));
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(SshError::is(status.error(), SshError::Kind::connection_failed));
    EXPECT_EQ(status.message(), "Connection failed: The host key for server.test:22 was not accepted");
    EXPECT_EQ(front.sent("ssh-hostkey-prompt-closed").size(), 1u);
    EXPECT_EQ(tables.host_keys.open_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    prompts::answer_host_key_prompt(tables, "p1", true);  // too late: ignored
    EXPECT_FALSE(on_record().has_value());
}

TEST_F(HostKeyVerifyTest, AConnectionNobodyCanAskIsRefusedWithoutAnyEvent) {
    context.prompter = nullptr;
    IdentityVerdict verdict = check(StrictHostKeyChecking::ask, "fpA");
    EXPECT_FALSE(verdict.accepted);
    EXPECT_TRUE(front.sent().empty());
    EXPECT_EQ(ProcessLog::get().count("No UI handle to verify host key for server.test:22; rejecting"), 1u);
    EXPECT_EQ(ProcessLog::get().count("Host identity rejected for server.test:22"), 1u);
}

TEST_F(HostKeyVerifyTest, TheClientsCheckReportsItsStageFirstAndPassesAKnownKey) {
    front.answer_host_keys_with(true);
    auto p = policy(StrictHostKeyChecking::ask);
    p.stage = connect_stage_sink(front.announcer(), "conn-1");
    auto check = make_host_key_check(std::move(p));
    EXPECT_TRUE(rt.block_on(check(server_key("fpA"))).ok());
    auto sent = front.sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].event, "ssh-connect-stage");
    EXPECT_EQ(sent[0].payload, R"({"id":"conn-1","stage":"hostkey"})");
    EXPECT_EQ(sent[1].event, "ssh-hostkey-prompt");
    EXPECT_EQ(on_record(), "fpA");

    front.clear();
    EXPECT_TRUE(rt.block_on(check(server_key("fpA"))).ok());
    ASSERT_EQ(front.sent().size(), 1u) << "only the stage";
}

TEST_F(HostKeyVerifyTest, WhenTheKnownHostsFilesDecideTheOwnStoreIsNotTouched) {
    auto p = policy(StrictHostKeyChecking::accept_new);
    int consulted = 0;
    p.known_hosts_files = [&consulted](const HostKey& key) -> boost::asio::awaitable<Status> {
        ++consulted;
        co_return SshError::connection_failed("refused by the files for " + key.host).to_error();
    };
    Status status = rt.block_on(make_host_key_check(std::move(p))(server_key("fpA")));
    EXPECT_EQ(consulted, 1);
    EXPECT_EQ(status.message(), "Connection failed: refused by the files for server.test");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(front.sent().empty());
}

TEST(StrictHostKeyCheckingFrom, OptionValuesGiveTheirModes) {
    using enum StrictHostKeyChecking;
    struct Case {
        std::optional<std::string_view> value;
        bool weakening_accepted;
        StrictHostKeyChecking mode;
    };
    const Case cases[] = {
        {"yes", false, yes},        {"true", false, yes}, {"accept-new", false, accept_new},
        {"no", true, no},           {"off", true, no},    {"false", true, no},
        {"no", false, ask},         {"off", false, ask},  {"ask", false, ask},
        {std::nullopt, false, ask}, {"Yes", false, ask},  {"accept-new ", true, ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strict_host_key_checking_from(c.value, c.weakening_accepted), c.mode)
            << (c.value ? *c.value : "(unset)") << " accepted=" << c.weakening_accepted;
    }
}

}  // namespace
}  // namespace quorv::ssh::hostkeys
