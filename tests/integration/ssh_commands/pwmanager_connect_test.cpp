// Saved sessions whose login password lives in the password manager: the connect finds the
// reference approved, asks for the key passphrase through the page, fetches the password with the
// stand-in Passbolt client and logs in to real sshd with it. Also the refusals of resolution.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <deque>
#include <filesystem>

#include "fixture.hpp"
#include "peers/fake_passbolt.hpp"
#include "prompts/prompts.hpp"
#include "pwmanager/resolve.hpp"
#include "state/pwmanager_store.hpp"
#include "support/log_capture.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::testing {
namespace {

namespace json = boost::json;
using testpeers::FakePassbolt;

constexpr const char* kEntry = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
constexpr const char* kKeyPassphrase = "pb key pass 7";
constexpr const char* kRejected =
    "Passbolt: could not unlock the private key: wrong passphrase, or not a valid Passbolt key.";

class PasswordManagerConnect : public SshCommands {
  protected:
    void SetUp() override {
        SshCommands::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        json::object scenario{
            {"passphrase", kKeyPassphrase},
            {"server", "https://pb.example.test"},
            // The settings keep the key trimmed of white space.
            {"private_key", std::string(text::trim_white_space(testpeers::kFakePassboltKey))},
            {"secrets", json::object{{kEntry, testpeers::kPassword}}}};
        fake.set_scenario(scenario);
        ok("vault_init_identity", {{"password", "correct horse"}});
    }

    void save_settings(bool enabled, const char* mode, std::optional<std::string> stored = {}) {
        json::object passbolt{{"server_address", "https://pb.example.test"},
                              {"cli_path", fake.program().string()},
                              {"credentials", "quorv"},
                              {"mfa_mode", "none"},
                              {"passphrase_mode", mode},
                              {"passphrase_remember_secs", 600},
                              {"private_key", testpeers::kFakePassboltKey},
                              {"clear_private_key", false},
                              {"clear_passphrase", false},
                              {"clear_totp_secret", false}};
        if (stored) passbolt["passphrase"] = *stored;
        ok("pwmanager_save_config", {{"config", json::object{{"enabled", enabled}, {"passbolt", passbolt}}}});
    }

    // A saved session for `sshd` whose password is the entry, confirmed in the save when `confirm`.
    std::string saved_session(const testpeers::Sshd& sshd, bool confirm, const char* provider = "passbolt") {
        json::object ref{{"provider", provider}, {"entry_id", kEntry}, {"confirm", confirm}};
        json::object session{{"name", "Prod web"},
                             {"host", "127.0.0.1"},
                             {"port", sshd.port()},
                             {"username", sshd.user()},
                             {"authMethod", json::object{{"type", "Password"}, {"password_ref", ref}}},
                             {"tags", json::array{}}};
        return std::string(ok("session_create", session).at("id").as_string());
    }

    // ssh_connect answering the host-key questions and each passphrase question with the next of
    // `answers` (then cancelling).
    quorv::test::Answer connect_answering(const json::object& args, std::deque<std::string> answers) {
        std::size_t seen = shell->events().size();  // earlier connects' questions are done
        auto outcome = shell->invoke("ssh_connect", json::serialize(args));
        EXPECT_TRUE(outcome.found);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (outcome.answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > deadline) return {false, "\"the connect did not answer\""};
            const auto events = shell->events();
            for (; seen < events.size(); ++seen) {
                const json::value question = json::parse(events[seen].payload);
                if (events[seen].name == "ssh-hostkey-prompt") {
                    EXPECT_TRUE(call("ssh_hostkey_response",
                                     {{"promptId", question.at("promptId")}, {"accept", true}})
                                    .resolved);
                } else if (events[seen].name == "pwmanager-passphrase-prompt") {
                    questions.push_back(question.as_object());
                    json::object answer{{"promptId", question.at("promptId")}};
                    if (answers.empty()) {
                        answer["passphrase"] = nullptr;
                    } else {
                        answer["passphrase"] = answers.front();
                        answers.pop_front();
                    }
                    EXPECT_TRUE(call("pwmanager_passphrase_response", answer).resolved);
                }
            }
        }
        return outcome.answer.get();
    }

    json::object connect_with_ref(const testpeers::Sshd& sshd, const std::string& id,
                                  const std::string& session) {
        json::object args = connect_args(sshd, id, "password");
        args["passwordRef"] = json::object{{"provider", "passbolt"}, {"entry_id", kEntry}};
        args["sessionId"] = session;
        return args;
    }

    std::size_t get_runs() const {
        std::size_t n = 0;
        for (const auto& run : fake.runs()) n += !run.argv.empty() && run.argv[0] == "get";
        return n;
    }

    FakePassbolt fake;
    std::vector<json::object> questions;
};

TEST_F(PasswordManagerConnect, TheLoginPasswordComesFromTheEntryAfterOneRetry) {
    auto& log = test::LogCapture::get("info");
    log.clear();
    auto sshd = testpeers::Sshd::start(passwords_only());
    save_settings(true, "ask");
    const std::string session = saved_session(*sshd, true);

    auto answer = connect_answering(connect_with_ref(*sshd, "t1", session), {"wrong one", kKeyPassphrase});
    ASSERT_TRUE(answer.resolved) << answer.json;
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].at("reason"), "connect");
    EXPECT_EQ(questions[0].at("target"), "Prod web");
    EXPECT_EQ(questions[0].at("server"), "pb.example.test");
    EXPECT_EQ(questions[0].at("retry"), false);
    EXPECT_EQ(questions[1].at("retry"), true);
    EXPECT_EQ(questions[1].at("error"), json::value(kRejected));
    EXPECT_EQ(get_runs(), 2u);
    EXPECT_EQ(json::parse(answer.json), json::value("t1"));
    ok("ssh_ready", {{"connectionId", "t1"}});
    type("t1", "echo ok-$((40+2))\n");
    EXPECT_TRUE(wait_output("t1", "ok-42\r\n")) << output("t1");

    // Remembered: a second terminal of the session asks nothing.
    auto again = connect_answering(connect_with_ref(*sshd, "t2", session), {});
    ASSERT_TRUE(again.resolved) << again.json;
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(get_runs(), 3u);

    // A new master password ends what was remembered under the old one.
    ASSERT_EQ(prompts::process_prompts().passphrase_memory.size(), 1u);
    ok("credential_set_master_password", {{"password", "another horse"}});
    EXPECT_EQ(prompts::process_prompts().passphrase_memory.size(), 0u);
    EXPECT_FALSE(connect_answering(connect_with_ref(*sshd, "t4", session), {}).resolved);
    EXPECT_EQ(questions.size(), 3u);

    // Forgotten on request: the next connect asks again; a cancel ends it with its sentence.
    ok("pwmanager_forget_passphrase");
    auto cancelled = connect_answering(connect_with_ref(*sshd, "t3", session), {});
    EXPECT_FALSE(cancelled.resolved);
    EXPECT_EQ(json::parse(cancelled.json), json::value("Passbolt: cancelled"));
    EXPECT_EQ(questions.size(), 4u);

    for (const char* secret : {kKeyPassphrase, testpeers::kPassword, "xcLYBGZfakeKeyForTestsOnly"})
        EXPECT_EQ(log.count(secret), 0u) << secret;
    EXPECT_EQ(log.count({"pwmanager: resolve provider=passbolt entry=", kEntry, "ok=true"}), 2u);
    EXPECT_EQ(log.count("pwmanager: passbolt rejected the passphrase (1 of 3)"), 1u);
}

TEST_F(PasswordManagerConnect, ResolutionRefusesBeforeRunningTheClient) {
    auto sshd = testpeers::Sshd::start(passwords_only());
    save_settings(true, "ask");

    // Not approved for the route: the connect asks for approval instead.
    const std::string unconfirmed = saved_session(*sshd, false);
    auto refused = connect_answering(connect_with_ref(*sshd, "u", unconfirmed), {});
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(json::parse(refused.json).as_string().find("PWMANAGER_UNTRUSTED:"), 0u) << refused.json;

    auto resolve = [&](sessions::SecretRef ref) {
        return shell->runtime().block_on(
            pwmanager::resolve_confirmed_secret_ref(state::pwmanager_store(*state), std::move(ref), nullptr));
    };
    sessions::SecretRef ref{"passbolt", kEntry, std::nullopt, {}, false, true};
    EXPECT_EQ(
        resolve(ref).message(),
        "Passbolt: this session's password manager entry is not confirmed. Connect to the session from the "
        "session list to confirm it.");
    ref.provider = "pb";
    EXPECT_EQ(
        resolve(ref).message(),
        "Password manager: this session's password manager entry is not confirmed. Connect to the session "
        "from the session list to confirm it.");
    ref.trusted = true;
    ref.provider = "Passbolt";
    EXPECT_EQ(resolve(ref).message(), "Unknown password manager 'Passbolt'");
    ref.provider = "passbolt";
    EXPECT_EQ(resolve(ref).message(), "Passbolt: the passphrase is needed, but there is no window to ask in");

    save_settings(false, "ask");
    EXPECT_EQ(resolve(ref).message(),
              "Passbolt: Password managers are turned off. Turn them on in Settings → Password managers.");
    EXPECT_EQ(get_runs(), 0u);

    // Stored passphrase: never a question; a wrong one fails at once, after one run.
    save_settings(true, "stored", std::string("not the passphrase"));
    auto stored = resolve(ref);
    EXPECT_EQ(stored.message(), kRejected);
    EXPECT_EQ(get_runs(), 1u);
    save_settings(true, "stored", std::string(kKeyPassphrase));
    auto fetched = resolve(ref);
    ASSERT_TRUE(fetched.ok()) << fetched.message();
    EXPECT_EQ(*fetched, testpeers::kPassword);
    EXPECT_TRUE(payloads("pwmanager-passphrase-prompt").empty());

    ok("vault_lock");
    EXPECT_EQ(resolve(ref).message(), "Passbolt: The vault is locked. Unlock Quorv first.");

    // Unlocking starts with nothing remembered.
    std::string typed = "left over";
    auto left = prompts::protect_entered_passphrase(typed);
    ASSERT_TRUE(left.ok());
    auto& memory = prompts::process_prompts().passphrase_memory;
    memory.keep(9, std::make_shared<const prompts::EnteredPassphrase>(std::move(*left)), memory.generation(),
                std::chrono::seconds(60));
    ASSERT_EQ(memory.size(), 1u);
    EXPECT_EQ(ok("vault_unlock", {{"password", "correct horse"}}), json::value(true));
    EXPECT_EQ(memory.size(), 0u);
}

}  // namespace
}  // namespace quorv::ipc::testing
