// The method loop against a real sshd: the password questions and their limits, BatchMode,
// keyboard-interactive answered with the supplied password, partial success, a user certificate,
// and the simple driver's log lines in order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "integration/ssh/client/client_fixture.hpp"
#include "integration/ssh/userauth/plans.hpp"
#include "peers/process.hpp"
#include "ssh/base/error.hpp"
#include "support/log_capture.hpp"

namespace quorv::ssh::client::test {
namespace {

using testpeers::KeyPair;
using testpeers::Sshd;
using testpeers::SshdOptions;

// The titles in the order in which the questions were asked.
std::vector<std::string> titles(const ScriptedPrompter& prompter) {
    std::vector<std::string> out;
    for (const auto& q : prompter.questions()) out.emplace_back(q.title);
    return out;
}

// A folder that an unprivileged sshd can read.
std::unique_ptr<testpeers::TempDir> readable_dir() {
    // Held by pointer, so the caller decides how long the folder lives; it has to outlast the sshd
    // that reads from it.
    auto dir = std::make_unique<testpeers::TempDir>();
    ::chmod(dir->path().c_str(), 0755);
    return dir;
}

class MethodLoopTest : public ClientPeerTest {};

TEST_F(MethodLoopTest, PasswordQuestionsFollowTheAttemptLimit) {
    SshdOptions options = SshdOptions::root_with_passwords();
    // Without keyboard-interactive the server has no second way of asking for a password that
    // could add questions of its own.
    options.keyboard_interactive = false;
    auto sshd = Sshd::start(options);
    const std::string first = std::string(testpeers::kPasswordUser) + "@127.0.0.1's password:";
    const std::string again = "Permission denied, please try again.";
    struct Case {
        std::string name;
        std::optional<std::string> supplied;
        // The value for the plan's password_prompts; it limits the questions put to the user, not
        // the attempts at the server.
        std::uint32_t prompts;
        std::vector<std::string> expected;
    };
    // With 3 the user sees the first question and two repeats. With 0 one question is still asked.
    // In the last case the supplied password is tried first without a question, then two questions
    // follow, which makes three attempts. The first question keeps its wording there, although a
    // password has already been refused.
    const std::vector<Case> cases{
        {"default limit", std::nullopt, 3, {first, again, again}},
        {"zero counts as one", std::nullopt, 0, {first}},
        {"a supplied password is one attempt more", "wrong-supplied", 2, {first, again}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        ScriptedPrompter prompter;
        // Five answers are more than any case uses, so it is the limit that ends the questions and
        // not a lack of answers.
        for (int i = 0; i < 5; ++i) prompter.answer({"wrong"});
        auto plan = plan_of({sshconf::AuthMethod::password});
        plan.password_prompts = c.prompts;
        SshLogin login;
        login.password = c.supplied;
        auto st = this->login(**client, login, &prompter, plan);
        ASSERT_FALSE(st);
        // Only passwords were refused: the sentence says so, not a word of keys.
        EXPECT_EQ(st.message(), "Authentication rejected \u2014 the server did not accept the password");
        EXPECT_EQ(titles(prompter), c.expected);
        for (const auto& q : prompter.questions()) EXPECT_EQ(q.kind, prompts::AuthKind::password);
    }
}

TEST_F(MethodLoopTest, BatchModeAsksNothingAndASuppliedPasswordAnswersKeyboardInteractive) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        ScriptedPrompter prompter;
        // The right password lies ready, so a question that was put after all would turn the
        // expected failure into a login.
        prompter.answer({testpeers::kPassword});
        auto plan = default_plan();
        plan.batch_mode = true;
        auto st = login(**client, SshLogin{}, &prompter, plan);
        ASSERT_FALSE(st);
        EXPECT_TRUE(prompter.questions().empty());
    }
    {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        ScriptedPrompter prompter;
        SshLogin login;
        login.password = testpeers::kPassword;
        // Keyboard-interactive stands first, so the supplied password has to answer the server's
        // prompt there before the password method gets its turn.
        auto st =
            this->login(**client, login, &prompter,
                        plan_of({sshconf::AuthMethod::keyboard_interactive, sshconf::AuthMethod::password}));
        ASSERT_TRUE(st) << st.message();
        // The outcome reads the same for both methods; only the server's log below shows which of
        // them was used.
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::password);
        EXPECT_TRUE(prompter.questions().empty());
        // sshd writes its line a moment after it answered.
        bool accepted = false;
        // Waits up to 1500 times 20 ms, about 30 seconds, for the line to appear.
        for (int i = 0; i < 1500 && !accepted; ++i) {
            accepted = sshd->log().find("Accepted keyboard-interactive") != std::string::npos;
            if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(accepted) << sshd->log();
    }
}

TEST_F(MethodLoopTest, PartialSuccessMovesOnToTheNextMethod) {
    // A capture shared through get(), so it is cleared right before the login to leave out what
    // came earlier.
    auto& capture = quorv::test::LogCapture::get();
    SshdOptions options = SshdOptions::root_with_passwords();
    // The comma asks for both methods in this order: the key alone gives a partial success, and
    // keyboard-interactive has to complete the login.
    options.extra_lines.push_back("AuthenticationMethods publickey,keyboard-interactive");
    auto sshd = Sshd::start(options);
    testpeers::TempDir keys;
    KeyPair key = testpeers::make_key(keys.path(), "own");
    sshd->authorize(key);
    auto client = connect(*sshd);
    ASSERT_TRUE(client) << client.message();
    ScriptedPrompter prompter;
    prompter.answer({testpeers::kPassword});
    capture.clear();
    SshLogin login{KeyFromFile{key.private_key.string()}, {}, {}, false};
    auto st = this->login(**client, login, &prompter, default_plan());
    ASSERT_TRUE(st) << st.message();
    // The outcome names the method that completed the login, not the key that came before it.
    EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::password);
    // The server's answer to the key was not a full success, yet it took the key, so that must not
    // count as a refusal.
    EXPECT_FALSE((*client)->auth_outcome()->refused_key);
    EXPECT_EQ(capture.count("SSH: partial success; the server wants another method"), 1u);
    // The position of the offer, to show below that the partial success was logged after it.
    const auto offered = capture.find("SSH publickey: offering " + key.private_key.string());
    ASSERT_NE(offered, std::string::npos);
    // A missing text would give npos, which is greater than any position; the count above makes
    // sure that the text is there.
    EXPECT_GT(capture.find("partial success"), offered);
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].kind, prompts::AuthKind::keyboard);
}

TEST_F(MethodLoopTest, AUserCertificateSignedByATrustedAuthorityLogsIn) {
    auto& capture = quorv::test::LogCapture::get();
    auto ca_dir = readable_dir();
    KeyPair ca = testpeers::make_key(ca_dir->path(), "ca");
    ::chmod(ca.public_key.c_str(), 0644);
    SshdOptions options = SshdOptions::unprivileged_keys_only();
    // sshd accepts user certificates signed by this key. The user keys themselves are not
    // authorized, so a login can succeed through the certificate alone.
    options.extra_lines.push_back("TrustedUserCAKeys " + ca.public_key.string());
    auto sshd = Sshd::start(options);

    testpeers::TempDir keys;
    for (const std::string type : {"ed25519", "rsa"}) {
        SCOPED_TRACE(type);
        KeyPair user = testpeers::make_key(keys.path(), "user-" + type, type);  // not in authorized_keys
        // Signs the user's public key with the authority's private key. The name after -n has to
        // be the login user, or sshd refuses the certificate. ssh-keygen writes the result beside
        // the key, with "-cert.pub" at the end of its name.
        auto signed_cert =
            testpeers::run({"ssh-keygen", "-q", "-s", ca.private_key.string(), "-I", "quorv-test", "-n",
                            testpeers::kKeyUser, user.public_key.string()});
        ASSERT_EQ(signed_cert.status, 0) << signed_cert.output;
        auto plan = default_plan();
        // Names the private key only; the client has to find the certificate beside it.
        plan.identity_files = {user.private_key.string()};
        // Cleared for each key type, so the counts below belong to this login.
        capture.clear();
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        auto st = login(**client, SshLogin{}, nullptr, plan);
        ASSERT_TRUE(st) << st.message() << "\n" << sshd->log();
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::own_key);
        EXPECT_EQ(capture.count("SSH publickey: offering " + user.private_key.string() + " (certificate)"),
                  1u);
        EXPECT_EQ(capture.count("SSH publickey: offering " + user.private_key.string()), 1u);
    }
}

TEST_F(MethodLoopTest, ARefusedOwnKeyIsNamedAndOtherRefusedKeysAreNot) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    KeyPair own = testpeers::make_key(keys.path(), "own");
    KeyPair listed = testpeers::make_key(keys.path(), "listed");
    KeyPair trusted = testpeers::make_key(keys.path(), "trusted");
    sshd->authorize(trusted);
    {
        auto plan = default_plan();
        // The server refuses this key as well as the session's own, but the error may name only
        // the own one.
        plan.identity_files = {listed.private_key.string()};
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        auto st =
            login(**client, SshLogin{KeyFromFile{own.private_key.string()}, {}, {}, false}, nullptr, plan);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.message(), SshError::key_refused(own.fingerprint).text());
    }
    {
        auto plan = default_plan();
        // A refused key, a path without a file and the accepted key: neither of the first two may
        // stop the loop before it reaches the third.
        plan.identity_files = {listed.private_key.string(), (keys.path() / "absent").string(),
                               trusted.private_key.string()};
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        auto st = login(**client, SshLogin{}, nullptr, plan);
        ASSERT_TRUE(st) << st.message();
        // Keys from the plan's identity files are reported as own_key too.
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::own_key);
        // The refused key came from the list and not from the session, so it is not reported.
        EXPECT_FALSE((*client)->auth_outcome()->refused_key);
    }
}

TEST_F(MethodLoopTest, TheSimpleDriverLogsItsStepsInOrder) {
    auto& capture = quorv::test::LogCapture::get();
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    testpeers::TempDir keys;
    // An RSA key can be signed for with different hashes, and the result line expected below names
    // the one that was used.
    KeyPair stranger = testpeers::make_key(keys.path(), "stranger", "rsa");
    auto client = connect(*sshd);
    ASSERT_TRUE(client) << client.message();
    capture.clear();
    // The unknown key is refused first, then the password logs in, so a single login runs through
    // both steps.
    SshLogin login{KeyFromFile{stranger.private_key.string()}, {}, testpeers::kPassword, false};
    auto st = this->login(**client, login);
    ASSERT_TRUE(st) << st.message();
    EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::password);
    EXPECT_EQ((*client)->auth_outcome()->refused_key, stranger.fingerprint);
    const std::string user = testpeers::kPasswordUser;
    // The lines name the password's length but not its text; the length is worked out from the
    // constant, so the two cannot drift apart.
    const std::vector<std::string> expected{
        "SSH key auth: loading key from '" + stranger.private_key.string() + "' (raw input: '" +
            stranger.private_key.string() + "')",
        "SSH key loaded successfully, attempting publickey auth as '" + user + "'",
        "SSH publickey auth result for " + stranger.fingerprint + " (Some(Sha512)): false",
        "SSH: the server refused this session's key " + stranger.fingerprint,
        "SSH password auth: attempting as '" + user +
            "' (password length: " + std::to_string(std::string(testpeers::kPassword).size()) + ")",
        "SSH password auth result: true",
    };
    // Each search starts one past the previous match, so the lines have to come in this order,
    // while other lines may stand between them.
    std::size_t at = 0;
    for (const auto& line : expected) {
        const std::size_t found = capture.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found + 1;
    }
    // Goes through every captured line, not just the expected ones.
    for (const auto& line : capture.lines())
        EXPECT_EQ(line.find(testpeers::kPassword), std::string::npos) << line;
}

TEST_F(MethodLoopTest, TheSimpleDriverStopsAtAnUnreadableKeyEvenWithAPassword) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    testpeers::TempDir keys;
    auto missing = (keys.path() / "missing").string();
    auto client = connect(*sshd);
    ASSERT_TRUE(client) << client.message();
    // The password is the right one and would log in by itself, so the failure shows that the
    // driver stopped at the key. A key that was refused, as in the test before, does let the
    // password follow.
    SshLogin login{KeyFromFile{missing}, {}, testpeers::kPassword, false};
    auto st = this->login(**client, login);
    ASSERT_FALSE(st);
    // The error gives the reason for the key, so the user learns about the wrong path instead of
    // getting in by another way unnoticed.
    EXPECT_EQ(st.message(), SshError::connection_failed("Key file not found: " + missing).text());
    EXPECT_EQ(sshd->log().find("Accepted password"), std::string::npos);
}

}  // namespace
}  // namespace quorv::ssh::client::test
