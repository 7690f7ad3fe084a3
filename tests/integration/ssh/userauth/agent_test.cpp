// The method loop with a real ssh-agent: agent keys after a refused own key, key files the agent
// already holds, IdentitiesOnly, and AddKeysToAgent (yes, a lifetime, confirm, ask).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "integration/ssh/agent/test_agent.hpp"
#include "integration/ssh/client/client_fixture.hpp"
#include "peers/process.hpp"
#include "ssh/base/error.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::client::test {
namespace {

using testpeers::KeyPair;
using testpeers::Sshd;
using testpeers::SshdOptions;

// Runs complete logins against a real sshd with a real ssh-agent at hand, and checks which source
// supplied the accepted key and which keys the agent holds afterwards. Each test starts from the
// options built here and changes only the setting it is about. TestAgent puts its socket into the
// environment, where both the client and the ssh-add commands find it, so it has to exist before
// either is used. The outcome stored in the client tells an own key from an agent key, and the
// agent's listing shows whether a key was handed over.
sshconf::AuthOptions agent_plan() {
    using M = sshconf::AuthMethod;
    sshconf::AuthOptions plan;
    plan.preferred_methods = {M::gssapi_with_mic, M::hostbased, M::publickey, M::keyboard_interactive,
                              M::password};
    // Stands for the agent named by SSH_AUTH_SOCK, which the test's own agent sets, so no socket
    // path is needed here.
    plan.identity_agent = sshconf::DefaultAgent{};
    return plan;
}

// The test's own ssh-agent, named by SSH_AUTH_SOCK while it lives.
class TestAgent : public agent::test::TestAgent {
  public:
    // The extra variables go to the base class, which starts the agent with them. The socket is
    // published only after that, once there is an agent to name.
    explicit TestAgent(const std::filesystem::path& dir, std::map<std::string, std::string> env = {})
        : agent::test::TestAgent(dir, std::move(env)) {
        name_in_environment();
    }
    void add(const KeyPair& key) { agent::test::TestAgent::add(key.private_key); }
    std::string listing() const { return list(); }
};

class AgentLoginTest : public ClientPeerTest {};

TEST_F(AgentLoginTest, AnAgentKeyLogsInAfterTheOwnKeyIsRefused) {
    // The log capture is shared by the whole process, so it is cleared just before the login; the
    // positions found later then belong to this login alone.
    auto& capture = quorv::test::LogCapture::get();
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    KeyPair in_agent = testpeers::make_key(keys.path(), "agent");
    KeyPair stranger = testpeers::make_key(keys.path(), "stranger");
    // Only the agent's key is authorized. The stranger's key has to be refused first for the agent
    // to get its turn.
    sshd->authorize(in_agent);
    TestAgent agent(keys.path());
    agent.add(in_agent);
    capture.clear();
    auto client = connect(*sshd);
    ASSERT_TRUE(client) << client.message();
    SshLogin login{KeyFromFile{stranger.private_key.string()}, {}, {}, true};
    // The local variable named login hides the fixture's method, hence the explicit this.
    auto st = this->login(**client, login, nullptr, agent_plan());
    ASSERT_TRUE(st) << st.message();
    EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::agent);
    // The refused key stays on record even though the login as a whole succeeded.
    EXPECT_EQ((*client)->auth_outcome()->refused_key, stranger.fingerprint);
    const auto own = capture.find("SSH publickey: offering " + stranger.private_key.string());
    const auto from_agent = capture.find("SSH publickey: offering agent key ");
    // Both positions must be real before they are compared. npos is the largest possible value, so
    // with the own key at 120 and no agent line at all, 120 < npos would pass.
    ASSERT_NE(own, std::string::npos);
    ASSERT_NE(from_agent, std::string::npos);
    EXPECT_LT(own, from_agent);
}

TEST_F(AgentLoginTest, AKeyFileTheAgentHoldsSignsThroughTheAgentWithoutAQuestion) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    KeyPair key = testpeers::make_key(keys.path(), "held");
    sshd->authorize(key);
    TestAgent agent(keys.path());
    agent.add(key);
    // The file gets a passphrase only after the agent has loaded the key. From here on the agent
    // can sign at once, while signing from the file would need a question.
    auto locked = testpeers::run(
        {"ssh-keygen", "-q", "-p", "-P", "", "-N", "now locked", "-f", key.private_key.string()});
    ASSERT_EQ(locked.status, 0) << locked.output;
    auto plan = agent_plan();
    plan.identity_files = {key.private_key.string()};
    auto client = connect(*sshd);
    ASSERT_TRUE(client) << client.message();
    // Has no answers prepared; it is there to record any question the login might ask.
    ScriptedPrompter prompter;
    auto st = login(**client, SshLogin{}, &prompter, plan);
    ASSERT_TRUE(st) << st.message();
    EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::agent);
    EXPECT_TRUE(prompter.questions().empty());
}

TEST_F(AgentLoginTest, IdentitiesOnlyLeavesOutAgentKeysThatMatchNothing) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    KeyPair key = testpeers::make_key(keys.path(), "agent-only");
    sshd->authorize(key);
    TestAgent agent(keys.path());
    agent.add(key);
    // Server, agent and key stay the same in both rounds. No identity file is configured, so with
    // IdentitiesOnly the agent's key matches nothing and is left out.
    for (const bool only : {true, false}) {
        SCOPED_TRACE(only);
        auto plan = agent_plan();
        plan.identities_only = only;
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        auto st = login(**client, SshLogin{}, nullptr, plan);
        // The login is expected to fail when only is true and to succeed when it is false, which
        // also proves that the key itself was good.
        EXPECT_EQ(static_cast<bool>(st), !only) << st.message();
    }
}

// The blocks below share one agent and build on each other: the first two must leave it empty, the
// third waits until its key has expired, and the fourth leaves a key behind that the last one
// removes. Keep their order.
TEST_F(AgentLoginTest, AddKeysToAgentHandsTheKeyOverWithItsConstraints) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    ::chmod(keys.path().c_str(), 0755);
    KeyPair key = testpeers::make_key(keys.path(), "own");
    sshd->authorize(key);
    // The agent's confirmation question goes to this program, which notes it and says yes.
    const auto marker = keys.path() / "asked";
    const auto askpass = keys.path() / "askpass";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the agent can run it. Exit status 0 is what ssh-agent takes as a yes.
    std::ofstream(askpass) << "#!/bin/sh\necho \"$@\" >> " << marker.string() << "\nexit 0\n";
    ::chmod(askpass.c_str(), 0755);
    // SSH_ASKPASS_REQUIRE set to force makes the agent use the script whether or not there is a
    // terminal or a usable display.
    TestAgent agent(
        keys.path(),
        {{"SSH_ASKPASS", askpass.string()}, {"SSH_ASKPASS_REQUIRE", "force"}, {"DISPLAY", ":none"}});
    const SshLogin own{KeyFromFile{key.private_key.string()}, {}, {}, false};
    const std::string fingerprint = key.fingerprint;

    // Opens a new connection for each login. It returns a value, so ASSERT macros cannot be used;
    // a failure gives a default outcome, which the caller then compares. The outcome is returned
    // as a copy because the client is gone when the lambda ends.
    auto log_in = [&](sshconf::AuthOptions plan, prompts::Prompter* prompter = nullptr) {
        auto client = connect(*sshd);
        EXPECT_TRUE(client) << client.message();
        if (!client) return AuthOutcome{};
        auto st = login(**client, own, prompter, std::move(plan));
        EXPECT_TRUE(st) << st.message();
        return st ? *(*client)->auth_outcome() : AuthOutcome{};
    };

    {
        SCOPED_TRACE("no");
        EXPECT_EQ(log_in(agent_plan()).via, AuthOutcome::Via::own_key);
        EXPECT_EQ(agent.listing().find(fingerprint), std::string::npos);
    }
    {
        SCOPED_TRACE("ask, not answered");
        auto plan = agent_plan();
        plan.add_keys_to_agent = sshconf::AddKeysToAgent::ask;
        // With no answer prepared the question stays open, which must count as a no for the agent
        // but must not spoil the login.
        ScriptedPrompter prompter;
        EXPECT_EQ(log_in(plan, &prompter).via, AuthOutcome::Via::own_key);
        ASSERT_EQ(prompter.questions().size(), 1u);
        EXPECT_EQ(prompter.questions()[0].kind, prompts::AuthKind::confirm);
        EXPECT_EQ(prompter.questions()[0].title, "Add this key to the SSH agent?");
        EXPECT_EQ(agent.listing().find(fingerprint), std::string::npos);
    }
    {
        SCOPED_TRACE("yes with a lifetime of five seconds");
        auto plan = agent_plan();
        plan.add_keys_to_agent = sshconf::AddKeysToAgent::yes;
        plan.add_keys_lifetime_seconds = 5;
        EXPECT_EQ(log_in(plan).via, AuthOutcome::Via::own_key);
        // The key has to be seen in the agent first; otherwise its absence later would prove
        // nothing about the lifetime.
        EXPECT_NE(agent.listing().find(fingerprint), std::string::npos) << agent.listing();
        // The agent drops the key once its lifetime is over; a busy machine may take a while longer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 250 ms for at most 60 seconds, so about 240 times, and stops as soon as the
        // key is gone. The check after the loop tells expiry from running out of time.
        while (agent.listing().find(fingerprint) != std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        EXPECT_EQ(agent.listing().find(fingerprint), std::string::npos) << agent.listing();
    }
    {
        SCOPED_TRACE("confirm");
        auto plan = agent_plan();
        plan.add_keys_to_agent = sshconf::AddKeysToAgent::confirm;
        EXPECT_EQ(log_in(plan).via, AuthOutcome::Via::own_key);
        EXPECT_NE(agent.listing().find(fingerprint), std::string::npos) << agent.listing();
        // Handing the key over asks nothing. The marker must be absent here so that its presence
        // after the next login can only come from the agent's question.
        EXPECT_FALSE(std::filesystem::exists(marker));
        // A login with the agent's copy now needs the agent's confirmation.
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        // Names no key file, so the signature has to come from the agent.
        SshLogin by_agent;
        by_agent.use_agent = true;
        auto st = login(**client, by_agent, nullptr, agent_plan());
        ASSERT_TRUE(st) << st.message();
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::agent);
        EXPECT_TRUE(std::filesystem::exists(marker));
    }
    {
        SCOPED_TRACE("yes");
        // The key from the confirm block is still in the agent. Without this the listing check
        // below would pass even if nothing were added.
        auto cleared = testpeers::run({"ssh-add", "-D"});
        EXPECT_EQ(cleared.status, 0) << cleared.output;
        auto plan = agent_plan();
        plan.add_keys_to_agent = sshconf::AddKeysToAgent::yes;
        EXPECT_EQ(log_in(plan).via, AuthOutcome::Via::own_key);
        EXPECT_NE(agent.listing().find(fingerprint), std::string::npos) << agent.listing();
    }
}

// AddKeysToAgent for keys in the OpenSSH format that need a passphrase (the library cannot export
// an RSA one it decrypted): the agent gets the key, with the passphrase supplied or typed, and
// signs a login with it afterwards.
TEST_F(AgentLoginTest, AddKeysToAgentHandsOverAnEncryptedOpenSshKey) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    ::chmod(keys.path().c_str(), 0755);
    TestAgent agent(keys.path());
    // One server and one agent serve all the rounds, three key types with two ways of giving the
    // passphrase, so every round has to leave the agent empty.
    for (const std::string type : {"rsa", "ed25519", "ecdsa"}) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(type + (typed ? ", passphrase typed" : ", passphrase supplied"));
            // The name differs in each round, for example "locked-rsa" and "locked-rsa-typed", so
            // ssh-keygen never meets an existing file.
            KeyPair key = testpeers::make_key(keys.path(), "locked-" + type + (typed ? "-typed" : ""), type,
                                              "open sesame");
            sshd->authorize(key);
            auto plan = agent_plan();
            plan.add_keys_to_agent = sshconf::AddKeysToAgent::yes;
            ScriptedPrompter prompter;
            SshLogin own{KeyFromFile{key.private_key.string()}, {}, {}, false};
            // A typed passphrase waits in the prompter until the login asks for it, while a
            // supplied one travels with the login itself.
            if (typed)
                prompter.answer({"open sesame"});
            else
                own.key_passphrase = "open sesame";
            auto client = connect(*sshd);
            ASSERT_TRUE(client) << client.message();
            auto st = login(**client, own, &prompter, plan);
            ASSERT_TRUE(st) << st.message();
            // The first login must use the file. The agent was empty at that point, so the copy
            // listed next was added by this login.
            EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::own_key);
            auto listed = testpeers::run({"ssh-add", "-l"});
            EXPECT_NE(listed.output.find(key.fingerprint), std::string::npos) << listed.output;
            // The agent's copy signs the next login.
            auto again = connect(*sshd);
            ASSERT_TRUE(again) << again.message();
            SshLogin by_agent;
            by_agent.use_agent = true;
            auto signed_in = login(**again, by_agent, nullptr, agent_plan());
            ASSERT_TRUE(signed_in) << signed_in.message();
            EXPECT_EQ((*again)->auth_outcome()->via, AuthOutcome::Via::agent);
            // Keys of earlier rounds remain authorized on the server. If one were still in the
            // agent, it could sign the next round's agent login in place of the key under test.
            EXPECT_EQ(testpeers::run({"ssh-add", "-D"}).status, 0);
        }
    }
}

}  // namespace
}  // namespace quorv::ssh::client::test
