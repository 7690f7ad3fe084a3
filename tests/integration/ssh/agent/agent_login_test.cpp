// Publickey logins through the in-process agent against OpenSSH's sshd, with keys held by
// OpenSSH's ssh-agent and signers of the test's own.
#include <gtest/gtest.h>

#include <libssh/libssh.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>
#include <future>

#include "client_fixture.hpp"
#include "peers/process.hpp"
#include "ssh/agent/agent_login.hpp"
#include "ssh/agent/key_blob.hpp"
#include "ssh/client/channel_state.hpp"
#include "ssh/client/session_core.hpp"
#include "support/log_capture.hpp"
#include "test_agent.hpp"

namespace quorv::ssh::agent::test {
namespace {

using client::test::ClientPeerTest;
using testpeers::KeyPair;
using testpeers::Sshd;
using testpeers::SshdOptions;

// A signer of the test's own: the key blob of a real key, and signatures from a function.
class ScriptedSigner : public ExternalSigner {
  public:
    using Sign =
        std::function<Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t>, std::uint32_t)>;
    // The blob and the function must stand for the same key: the server checks the signature
    // against the blob it was offered.
    ScriptedSigner(std::vector<std::uint8_t> blob, Sign sign)
        : blob_(std::move(blob)), sign_(std::move(sign)) {}
    std::vector<std::uint8_t> key_blob() const override { return blob_; }
    std::string comment() const override { return "scripted"; }
    // Hands the request on unchanged, so a test's function sees exactly the bytes and flags the
    // login code asked for, and its error comes back as the signer's own.
    Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> data, std::uint32_t flags) override {
        return sign_(data, flags);
    }

  private:
    std::vector<std::uint8_t> blob_;
    Sign sign_;
};

// Fixture for logins with agent keys. Each helper builds a coroutine for one session, runs it on
// that session's strand and blocks the test thread until the result is there, so test bodies read
// as plain sequential code.
class AgentLoginTest : public ClientPeerTest {
  protected:
    void SetUp() override {
        ClientPeerTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be asked for here. The mode set below lets other accounts enter the folder, which
        // holds files that sshd is pointed to, such as the CA's public key.
        if (IsSkipped() || HasFatalFailure()) return;
        ::chmod(dir_.path().c_str(), 0755);
    }

    AttemptResult attempt(client::Client& c, ExternalSigner& signer) {
        const auto& core = c.session_core();
        // An awaitable starts suspended: this call runs none of the attempt, which begins only
        // once on_strand has moved it to the session's strand. The signer and the core stay alive
        // throughout, because this function waits for the result.
        auto task = agent_publickey_attempt(*core, c.settings().user, signer);
        return rt_.block_on(client::on_strand(core, std::move(task)));
    }

    // Runs the whole agent step, listing included, over a connection of its own to the agent;
    // attempt() above tries just one identity with a signer the caller chose.
    AgentStepResult agent_step(client::Client& c, const TestAgent& agent) {
        auto connected = AgentClient::connect(agent.socket().string());
        EXPECT_TRUE(connected) << connected.message();
        auto shared = std::make_shared<AgentClient>(std::move(*connected));
        const auto& core = c.session_core();
        auto task = try_agent_identities(*core, c.settings().user, shared);
        return rt_.block_on(client::on_strand(core, std::move(task)));
    }

    void set_option(client::Client& c, ssh_options_e option, std::string value) {
        const auto& core = c.session_core();
        // The lambda captures nothing and takes its values as parameters on purpose. Parameters
        // are copied into the coroutine frame, while captures would stay in the closure, a
        // temporary that is gone at the end of this statement, before the task first runs.
        auto task = [](std::shared_ptr<client::SessionCore> core, ssh_options_e option,
                       std::string value) -> boost::asio::awaitable<int> {
            // Capturing by reference is fine here, since the names refer to the coroutine's own
            // frame and the call has returned its value before the frame ends. libssh keeps its
            // own copy of the option string.
            co_return core->call([&] { return ssh_options_set(core->session(), option, value.c_str()); });
        }(core, option, std::move(value));
        EXPECT_EQ(rt_.block_on(client::on_strand(core, std::move(task))), SSH_OK);
    }

    // The agent's identity whose blob is `blob`.
    static AgentIdentity held(const std::vector<AgentIdentity>& list, const std::vector<std::uint8_t>& blob) {
        for (const auto& id : list)
            if (id.key_blob == blob) return id;
        // A non-fatal failure, because gtest's fatal assertions work only in functions that return
        // void. The caller gets an empty identity and the test is already marked as failed.
        ADD_FAILURE() << "the agent does not hold the key";
        return {};
    }

    // A session is usable after the login: it opens a channel.
    void expect_logged_in(client::Client& c) {
        // An SSH server serves channels only after user authentication, so a successful open shows
        // that the server, too, regards the login as complete.
        auto channel = rt_.block_on(c.open_session());
        EXPECT_TRUE(channel) << channel.message();
    }

    // Holds the key files, the agent's socket and its log. As a fixture member it outlives the
    // agents and servers that the test bodies create as locals.
    testpeers::TempDir dir_;
};

// All keys sit in one agent, and each case picks one by its blob. Plain keys are let in because
// they are authorized, the certificate because its CA is trusted.
TEST_F(AgentLoginTest, EveryKeyKindOfTheAgentLogsInThroughTheInProcessAgent) {
    auto ca = testpeers::make_key(dir_.path(), "ca", "ed25519");
    auto rsa = testpeers::make_key(dir_.path(), "rsa", "rsa");
    auto ecdsa = testpeers::make_key(dir_.path(), "ecdsa", "ecdsa");
    auto ed = testpeers::make_key(dir_.path(), "ed", "ed25519");
    // This key is never passed to authorize(), so the only way in for it is the certificate made
    // from it below.
    auto certified = testpeers::make_key(dir_.path(), "certified", "rsa");
    // Signs the public key with the CA. The -I text is the key ID that sshd writes to its log, and
    // -n names the user the certificate is valid for; a login as another user would be refused.
    auto signed_cert = testpeers::run({"ssh-keygen", "-q", "-s", ca.private_key.string(), "-I", "agent-test",
                                       "-n", testpeers::kKeyUser, certified.public_key.string()});
    ASSERT_EQ(signed_cert.status, 0) << signed_cert.output;
    // ssh-keygen puts the certificate beside the key, with "-cert.pub" in place of ".pub".
    std::ifstream cert_file(dir_.path() / "certified-cert.pub");
    std::string cert_line;
    std::getline(cert_file, cert_line);
    ::chmod(ca.public_key.c_str(), 0644);

    SshdOptions options = SshdOptions::unprivileged_keys_only();
    options.extra_lines.push_back("TrustedUserCAKeys " + ca.public_key.string());
    auto sshd = Sshd::start(options);
    sshd->authorize(rsa);
    sshd->authorize(ecdsa);
    sshd->authorize(ed);
    TestAgent agent(dir_.path());
    // ssh-add also loads a certificate it finds next to a private key. Adding "certified"
    // therefore gives the agent two identities, the bare key and its certificate, and the four
    // calls give five in all.
    for (const auto* k : {&rsa, &ecdsa, &ed, &certified}) agent.add(k->private_key);
    auto client = AgentClient::connect(agent.socket().string());
    ASSERT_TRUE(client) << client.message();
    auto shared = std::make_shared<AgentClient>(std::move(*client));
    auto listed = shared->request_identities();
    ASSERT_TRUE(listed) << listed.message();

    struct Case {
        const char* name;
        std::vector<std::uint8_t> blob;
        int expected;
    };
    // The last two cases use the same private key. Success with the certificate and denial without
    // it show that the CA's signature decides, not the key.
    const Case cases[] = {
        {"rsa", blob_of(rsa.public_line), SSH_AUTH_SUCCESS},
        {"ecdsa", blob_of(ecdsa.public_line), SSH_AUTH_SUCCESS},
        {"ed25519", blob_of(ed.public_line), SSH_AUTH_SUCCESS},
        {"rsa certificate", blob_of(cert_line), SSH_AUTH_SUCCESS},
        {"the certified key alone", blob_of(certified.public_line), SSH_AUTH_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A session of its own for each case: once a login has succeeded, the same session can't
        // authenticate again, and earlier refusals would count towards the server's limit on
        // tries.
        auto session = connect(*sshd);
        ASSERT_TRUE(session) << session.message();
        AgentKeySigner signer(shared, held(*listed, c.blob));
        auto result = attempt(**session, signer);
        EXPECT_EQ(result.code, c.expected) << result.signer_error;
        // Checked for the denied case as well: the refusal must come from the server, with no
        // error from the agent behind it.
        EXPECT_EQ(result.signer_error, "");
        if (c.expected == SSH_AUTH_SUCCESS) expect_logged_in(**session);
    }
    // The server's own record that a certificate was used, which the result code alone can't tell.
    EXPECT_NE(sshd->log().find("Accepted certificate ID \"agent-test\""), std::string::npos) << sshd->log();
}

// An RSA key has one blob but can sign with different hashes, so the signer has to be told by
// flags which one the login request named. A mismatch would make the server reject the signature.
TEST_F(AgentLoginTest, AnRsaKeySignsWithTheHashTheLoginRequestNames) {
    auto rsa = testpeers::make_key(dir_.path(), "rsa", "rsa");
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    sshd->authorize(rsa);
    TestAgent agent(dir_.path());
    agent.add(rsa.private_key);
    auto client = AgentClient::connect(agent.socket().string());
    ASSERT_TRUE(client) << client.message();
    auto shared = std::make_shared<AgentClient>(std::move(*client));
    for (std::string accepted : {"rsa-sha2-256", "rsa-sha2-512"}) {
        SCOPED_TRACE(accepted);
        auto session = connect(*sshd);
        ASSERT_TRUE(session) << session.message();
        // Has to be set before the attempt. It leaves libssh a single RSA signature algorithm,
        // which fixes the flag to expect in this round.
        set_option(**session, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, accepted);
        std::vector<std::uint32_t> flags_seen;
        ScriptedSigner signer(blob_of(rsa.public_line),
                              [&](std::span<const std::uint8_t> data, std::uint32_t flags) {
                                  // Notes the flags and then lets the real agent sign with them,
                                  // so the server's verification confirms that the hash matches as
                                  // well.
                                  flags_seen.push_back(flags);
                                  return shared->sign(blob_of(rsa.public_line), data, flags);
                              });
        auto result = attempt(**session, signer);
        EXPECT_EQ(result.code, SSH_AUTH_SUCCESS) << result.signer_error;
        // Comparing the whole vector also proves that the signer was asked exactly once. For
        // "rsa-sha2-256" it must be the one element kAgentSignRsaSha256.
        EXPECT_EQ(flags_seen, (std::vector<std::uint32_t>{accepted == "rsa-sha2-256" ? kAgentSignRsaSha256
                                                                                     : kAgentSignRsaSha512}));
    }
}

TEST_F(AgentLoginTest, ASignerThatFailsLeavesTheSessionForTheNextIdentity) {
    auto ed = testpeers::make_key(dir_.path(), "ed", "ed25519");
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    sshd->authorize(ed);
    TestAgent agent(dir_.path());
    agent.add(ed.private_key);
    auto session = connect(*sshd);
    ASSERT_TRUE(session) << session.message();

    // Offers the blob of an authorized key, so the server is willing to take it and the attempt
    // gets as far as the signature, where it breaks.
    ScriptedSigner broken(blob_of(ed.public_line), [](std::span<const std::uint8_t>, std::uint32_t) {
        return Result<std::vector<std::uint8_t>>(make_error("The token was removed."));
    });
    auto failed = attempt(**session, broken);
    // A failed signature counts as a denial of this identity and not as an error of the session;
    // the signer's message is carried separately so that the cause isn't lost.
    EXPECT_EQ(failed.code, SSH_AUTH_DENIED);
    EXPECT_EQ(failed.signer_error, "The token was removed.");

    auto client = AgentClient::connect(agent.socket().string());
    ASSERT_TRUE(client) << client.message();
    auto shared = std::make_shared<AgentClient>(std::move(*client));
    AgentKeySigner working(shared, AgentIdentity{blob_of(ed.public_line), "ed"});
    // Same session and same key as before, now with a signer that works. Success shows that the
    // aborted attempt left no half-finished authentication behind.
    auto result = attempt(**session, working);
    EXPECT_EQ(result.code, SSH_AUTH_SUCCESS) << result.signer_error;
    expect_logged_in(**session);
}

TEST_F(AgentLoginTest, ASignerMayWaitForTheSessionsOwnStrand) {
    // A signer that asks the user waits for work on the runtime (the question's answer). The
    // session's strand must stay free meanwhile: the signing runs while libssh waits off it.
    auto ed = testpeers::make_key(dir_.path(), "ed", "ed25519");
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    sshd->authorize(ed);
    TestAgent agent(dir_.path());
    agent.add(ed.private_key);
    auto client = AgentClient::connect(agent.socket().string());
    ASSERT_TRUE(client) << client.message();
    auto shared = std::make_shared<AgentClient>(std::move(*client));
    auto session = connect(*sshd);
    ASSERT_TRUE(session) << session.message();
    auto core = (*session)->session_core();
    ScriptedSigner waiting(blob_of(ed.public_line), [&](std::span<const std::uint8_t> data,
                                                        std::uint32_t flags) {
        // Posts a trivial coroutine to the session's strand. Its future becomes ready only if the
        // strand can run other work while this signer is blocking its thread.
        auto answer = boost::asio::co_spawn(
            core->strand(), []() -> boost::asio::awaitable<int> { co_return 1; }, boost::asio::use_future);
        // The limit turns a deadlock into a readable failure: after 30 seconds the signer returns
        // an error, and the expectation below prints it as signer_error.
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return Result<std::vector<std::uint8_t>>(make_error("the session's strand was blocked"));
        return shared->sign(blob_of(ed.public_line), data, flags);
    });
    auto result = attempt(**session, waiting);
    EXPECT_EQ(result.code, SSH_AUTH_SUCCESS) << result.signer_error;
}

// Adds the captured log to the fixture, because the order in which identities are tried and the
// reasons for passing one over show only there.
class AgentStepTest : public AgentLoginTest {
  protected:
    void SetUp() override {
        AgentLoginTest::SetUp();
        // Drops what was captured before the test body starts; agent_lines() and expect_in_order()
        // look through the whole capture and would count older lines too.
        quorv::test::LogCapture::get("info").clear();
    }
    static std::vector<std::string> agent_lines() {
        std::vector<std::string> out;
        const std::string target = "quorv_lib::ssh::client: ";
        for (auto line : quorv::test::LogCapture::get().lines()) {
            // Searches for the target together with the start of the message, so other messages of
            // the same target are left out. Cutting at the target's length then keeps "SSH agent"
            // at the front: a line ending in "quorv_lib::ssh::client: SSH agent offers 1 identity"
            // becomes "SSH agent offers 1 identity".
            auto at = line.find(target + "SSH agent");
            if (at == std::string::npos) continue;
            line = line.substr(at + target.size());
            while (!line.empty() && line.back() == '\n') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    // The lines holding each of `texts`, in this order.
    static void expect_in_order(const std::vector<std::string>& texts) {
        std::size_t from = 0;
        for (const auto& text : texts) {
            auto at = quorv::test::LogCapture::get().find(text, from);
            ASSERT_NE(at, std::string::npos) << "missing or out of order: " << text;
            // The next search starts past this match, so a text listed twice must occur twice.
            // Anything may stand between two matches, which is why exact sequences are compared
            // through agent_lines() instead.
            from = at + 1;
        }
    }
};

TEST_F(AgentStepTest, IdentitiesAreTriedInTheAgentsOrderUntilOneIsAccepted) {
    auto stranger = testpeers::make_key(dir_.path(), "stranger", "ed25519");
    auto rsa = testpeers::make_key(dir_.path(), "rsa", "rsa");
    auto third = testpeers::make_key(dir_.path(), "third", "ecdsa");
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    // "stranger" is left unauthorized on purpose, so the first identity fails, while the second
    // and third would both be accepted.
    sshd->authorize(rsa);
    sshd->authorize(third);
    TestAgent agent(dir_.path());
    for (const auto* k : {&stranger, &rsa, &third}) agent.add(k->private_key);
    auto session = connect(*sshd);
    ASSERT_TRUE(session) << session.message();
    auto result = agent_step(**session, agent);
    EXPECT_TRUE(std::holds_alternative<AgentAccepted>(result));
    expect_in_order({"SSH agent offers 3 identities", "SSH agent: trying identity #1 (type: ssh-ed25519)",
                     "SSH agent: identity #1 rejected by server",
                     "SSH agent: trying identity #2 (type: ssh-rsa)",
                     "SSH agent: identity #2 accepted by server"});
    // The third key is authorized too, so only stopping at the first success keeps it out of the
    // log.
    EXPECT_EQ(quorv::test::LogCapture::get().count("#3"), 0u);
    // One line for the offer, then two for each of the two identities tried (the try and its
    // outcome): 1 + 2 * 2 = 5.
    EXPECT_EQ(agent_lines().size(), 5u);
    expect_logged_in(**session);
}

TEST_F(AgentStepTest, OneIdentityIsCountedInTheSingular) {
    auto ed = testpeers::make_key(dir_.path(), "ed", "ed25519");
    // The key is not authorized with this server, so the step runs through its whole list without
    // success.
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    TestAgent agent(dir_.path());
    agent.add(ed.private_key);
    auto session = connect(*sshd);
    ASSERT_TRUE(session) << session.message();
    auto result = agent_step(**session, agent);
    ASSERT_TRUE(std::holds_alternative<AgentNoneAccepted>(result));
    // Compares the complete list, so an extra or repeated agent line fails the test as well as a
    // missing one.
    EXPECT_EQ(agent_lines(), (std::vector<std::string>{"SSH agent offers 1 identity",
                                                       "SSH agent: trying identity #1 (type: ssh-ed25519)",
                                                       "SSH agent: identity #1 rejected by server"}));
}

TEST_F(AgentStepTest, AnEmptyAgentIsAReasonAndOffersNothing) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    TestAgent agent(dir_.path());
    auto session = connect(*sshd);
    ASSERT_TRUE(session) << session.message();
    auto result = agent_step(**session, agent);
    // Holding no keys is a different outcome from having all keys refused: this one carries a
    // reason, AgentNoneAccepted stands for keys that were tried.
    ASSERT_TRUE(std::holds_alternative<AgentUnusable>(result));
    const auto& reason = std::get<AgentUnusable>(result).reason;
    EXPECT_EQ(reason, "ssh agent is reachable but holds no identities");
    EXPECT_EQ(reason.size(), 46u);
    // Not even an offer of 0 identities may be logged.
    EXPECT_TRUE(agent_lines().empty());
}

TEST_F(AgentStepTest, AnIdentityTheAgentWillNotSignWithIsPassedOver) {
    // The agent asks its user before each use of a key added with -c; the answer here is no.
    auto no = dir_.path() / "askpass-no";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it is made executable and run. Its exit status 1 is the "no".
    std::ofstream(no) << "#!/bin/sh\nexit 1\n";
    ::chmod(no.c_str(), 0755);
    auto guarded = testpeers::make_key(dir_.path(), "guarded", "ed25519");
    auto open = testpeers::make_key(dir_.path(), "open", "ecdsa");
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    // Authorized as well, so the server can't be the one that stops identity #1; only the agent's
    // refusal to sign leads on to #2.
    sshd->authorize(guarded);
    sshd->authorize(open);
    // "force" makes OpenSSH ask through the SSH_ASKPASS program even with no terminal; without it
    // the question might not reach the script.
    TestAgent agent(dir_.path(),
                    {{"SSH_ASKPASS", no.string()}, {"SSH_ASKPASS_REQUIRE", "force"}, {"DISPLAY", ":0"}});
    agent.add(guarded.private_key, {"-c"});
    agent.add(open.private_key);
    auto session = connect(*sshd);
    ASSERT_TRUE(session) << session.message();
    auto result = agent_step(**session, agent);
    EXPECT_TRUE(std::holds_alternative<AgentAccepted>(result));
    expect_in_order({"SSH agent offers 2 identities",
                     "SSH agent: identity #1 signing error: \"the SSH agent refused to sign with this key\"",
                     "SSH agent: trying identity #2 (type: ecdsa-sha2-nistp256)",
                     "SSH agent: identity #2 accepted by server"});
}

TEST_F(AgentStepTest, AnAgentThatCannotListIsAReason) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    auto session = connect(*sshd);
    ASSERT_TRUE(session) << session.message();
    int pair[2];
    // With the peer closed, the descriptor is still valid but no reply can arrive, so the failure
    // shows up when the identities are requested and not when connecting.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);  // the agent went away
    auto gone = std::make_shared<AgentClient>(UniqueFd(pair[0]));
    auto core = (*session)->session_core();
    // Calls the step directly, since agent_step() makes its own connection to a running TestAgent.
    auto task = try_agent_identities(*core, (*session)->settings().user, gone);
    auto result = rt_.block_on(client::on_strand(core, std::move(task)));
    ASSERT_TRUE(std::holds_alternative<AgentUnusable>(result));
    // rfind with position 0 tests for a prefix. Only the fixed part of the message is compared, as
    // the rest depends on how the closed socket is reported.
    EXPECT_EQ(std::get<AgentUnusable>(result).reason.rfind("agent request_identities failed: ", 0), 0u)
        << std::get<AgentUnusable>(result).reason;
}

}  // namespace
}  // namespace quorv::ssh::agent::test
