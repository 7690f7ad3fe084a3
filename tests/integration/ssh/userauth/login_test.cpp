// Logins against a real sshd: password, keyboard-interactive answers, keys from files and from
// the vault, the agent; the failure sentences; stages; the host-key hook. Logins that ask the user
// run the method loop (a plan of the configuration's defaults); the others the simple driver.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>

#include "integration/ssh/client/client_fixture.hpp"
#include "integration/ssh/userauth/plans.hpp"
#include "peers/process.hpp"
#include "runtime/deadline.hpp"
#include "ssh/base/error.hpp"

namespace quorv::ssh::client::test {
namespace {

using testpeers::KeyPair;
using testpeers::Sshd;
using testpeers::SshdOptions;

// Returns the whole file as one string. A file that cannot be opened gives an empty string and no
// error.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LoginTest : public ClientPeerTest {};

// The login settings of a configuration that sets nothing.
// The picture "ssh-keygen -lv" draws for a public key file (its lines after the first).
std::string ssh_keygen_randomart(const std::filesystem::path& public_key) {
    // The output starts with the fingerprint line, and the picture follows it. If there were no
    // newline at all, npos + 1 wraps to 0 and the whole output would be kept, so a failed run
    // shows up in the comparison. Trailing newlines are cut because the client's picture is
    // compared without one.
    auto r = testpeers::run({"ssh-keygen", "-lvf", public_key.string()});
    auto art = r.output.substr(r.output.find('\n') + 1);
    while (!art.empty() && art.back() == '\n') art.pop_back();
    return art;
}

TEST_F(LoginTest, APasswordLogsInAndNeverReachesTheConnectionLog) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto settings = settings_for(*sshd);
    settings.log_verbosity = 4;  // asks for more than is ever given: payloads stay out
    auto client = connect_over(tcp_transport(sshd->port()), settings, recording_hooks());
    ASSERT_TRUE(client) << client.message();
    SshLogin login;
    login.password = testpeers::kPassword;
    // The local variable login hides the fixture's method of the same name, hence the explicit
    // this. Called without a prompter and plan, it takes the simple driver.
    auto st = this->login(**client, login);
    ASSERT_TRUE(st) << st.message();
    ASSERT_TRUE((*client)->auth_outcome());
    EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::password);
    // No key was given, so there is none that the server could have refused.
    EXPECT_FALSE((*client)->auth_outcome()->refused_key);
    auto lines = log_lines();
    // Guards the loop below: with an empty log the search for the password would pass without
    // having looked at anything.
    EXPECT_GT(lines.size(), 5u);
    for (const auto& line : lines) EXPECT_EQ(line.find(testpeers::kPassword), std::string::npos) << line;
}

TEST_F(LoginTest, TheServersBannerIsKeptAsSent) {
    const std::string banner = "Authorised use only.\n  Second line\twith a tab\n";
    testpeers::TempDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before sshd is started and told to read it.
    std::ofstream(dir.path() / "banner") << banner;
    ::chmod(dir.path().c_str(), 0755);
    SshdOptions options = SshdOptions::root_with_passwords();
    options.extra_lines.push_back("Banner " + (dir.path() / "banner").string());
    auto sshd = Sshd::start(options);
    auto client = connect(*sshd, recording_hooks());
    ASSERT_TRUE(client) << client.message();
    SshLogin login;
    login.password = testpeers::kPassword;
    ASSERT_TRUE(this->login(**client, login));
    // The banner has two lines, leading spaces and a tab, so trimming, splitting or escaping on
    // the way would make this comparison fail.
    EXPECT_EQ((*client)->banner(), banner);
    auto lines = log_lines();
    // The log holds the banner as one single entry, its inner and final newlines included, not as
    // one entry for each line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), banner), lines.end());
}

TEST_F(LoginTest, KeyboardInteractiveQuestionsAreAnsweredThroughThePrompter) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto client = connect(*sshd);
    ASSERT_TRUE(client) << client.message();
    ScriptedPrompter prompter;
    // One call queues the answers to one question; the list has one element for each field of that
    // question.
    prompter.answer({testpeers::kPassword});
    auto st = login(**client, SshLogin{}, &prompter, default_plan());
    ASSERT_TRUE(st) << st.message();
    // Keyboard-interactive is reported as a password login too, so the kind of the question below
    // is what tells the two methods apart.
    EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::password);
    auto questions = prompter.questions();
    // Has to be fatal, as the next line indexes the list.
    ASSERT_EQ(questions.size(), 1u);
    const auto& q = questions[0];
    EXPECT_EQ(q.host, "127.0.0.1");
    EXPECT_EQ(q.port, sshd->port());
    EXPECT_EQ(q.kind, prompts::AuthKind::keyboard);
    EXPECT_EQ(q.title, std::string(testpeers::kPasswordUser) + "@127.0.0.1");
    const auto& fields = q.fields;
    ASSERT_EQ(fields.size(), 1u);
    // The prompt text is the server's own, so the first letter is left out to match both
    // "Password" and "password".
    EXPECT_NE(std::string(fields[0].text).find("assword"), std::string::npos);
    EXPECT_FALSE(fields[0].echo);
    // Member order of the question as sent: promptId, then host, port, kind, title, instructions, fields.
    std::vector<std::string> keys;
    // A Boost.JSON object iterates in insertion order, so parsing the text again keeps the order
    // in which the members were written.
    const boost::json::value sent = boost::json::parse(records::to_json(q));
    for (const auto& member : sent.as_object()) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"promptId", "host", "port", "kind", "title", "instructions",
                                              "fields"}));
}

TEST_F(LoginTest, WithoutKeyboardInteractiveThePasswordIsAskedForItself) {
    SshdOptions options = SshdOptions::root_with_passwords();
    // With this method off at the server, the loop has to come to the password method, whose
    // question the client words itself instead of passing on the server's.
    options.keyboard_interactive = false;
    auto sshd = Sshd::start(options);
    auto client = connect(*sshd);
    ASSERT_TRUE(client) << client.message();
    ScriptedPrompter prompter;
    prompter.answer({testpeers::kPassword});
    auto st = login(**client, SshLogin{}, &prompter, default_plan());
    ASSERT_TRUE(st) << st.message();
    EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::password);
    auto questions = prompter.questions();
    ASSERT_EQ(questions.size(), 1u);
    const std::string text = std::string(testpeers::kPasswordUser) + "@127.0.0.1's password:";
    EXPECT_EQ(questions[0].kind, prompts::AuthKind::password);
    EXPECT_EQ(questions[0].title, text);
    // Title and field carry the same text here. The at() throws on an empty field list, so a
    // missing field fails the test instead of reading past the end.
    EXPECT_EQ(questions[0].fields.at(0).text, text);
}

// A server that takes passwords only through keyboard-interactive (PAM, PasswordAuthentication
// off): a login without questions answers its single password prompt with the given password.
TEST_F(LoginTest, AGivenPasswordAnswersAKeyboardInteractiveOnlyServer) {
    SshdOptions options = SshdOptions::root_with_passwords();
    // Leaves keyboard-interactive as the way in for a password.
    options.password_method = false;
    auto sshd = Sshd::start(options);
    struct Case {
        std::string password;
        bool logs_in;
    };
    // Both passwords meet the same server, each on a new connection. The wrong one shows that the
    // server does check the answer it gets, and that its refusal reads like that of a plain
    // password login.
    for (const Case& c : {Case{testpeers::kPassword, true}, Case{"not-the-password", false}}) {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        SshLogin login;
        login.password = c.password;
        auto st = this->login(**client, login);
        if (!c.logs_in) {
            ASSERT_FALSE(st);
            // The sentence is the general one for a rejected login, with no hint that the password
            // went through another method.
            EXPECT_EQ(st.message(), SshError::auth_rejected().text());
            continue;
        }
        ASSERT_TRUE(st) << st.message();
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::password);
        auto lines = log_lines();
        for (const auto& line : lines) EXPECT_EQ(line.find(testpeers::kPassword), std::string::npos) << line;
    }
}

TEST_F(LoginTest, AWrongPasswordOrAnUnansweredQuestionIsRejected) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        SshLogin login;
        login.password = "not-the-password";
        auto st = this->login(**client, login);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.message(), SshError::auth_rejected().text());
        // The kind is checked next to the text, so code that branches on the error can tell a
        // rejection from a failed connection.
        EXPECT_TRUE(SshError::is(st.error(), SshError::Kind::auth_rejected));
    }
    {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        ScriptedPrompter prompter;  // answers nothing
        // A question left without an answer ends in the same sentence as a wrong password. That
        // the user was asked at all shows in the list of questions alone.
        auto st = login(**client, SshLogin{}, &prompter, default_plan());
        ASSERT_FALSE(st);
        EXPECT_EQ(st.message(), SshError::auth_rejected().text());
        // Keyboard-interactive is asked once and dropped, then the password once and dropped.
        ASSERT_EQ(prompter.questions().size(), 2u);
        EXPECT_EQ(prompter.questions()[0].kind, prompts::AuthKind::keyboard);
        EXPECT_EQ(prompter.questions()[1].kind, prompts::AuthKind::password);
    }
}

TEST_F(LoginTest, KeysFromFilesAndFromTheVaultLogIn) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    KeyPair plain = testpeers::make_key(keys.path(), "plain");
    KeyPair rsa = testpeers::make_key(keys.path(), "rsa", "rsa");
    // The last argument encrypts the private key file with this passphrase.
    KeyPair locked = testpeers::make_key(keys.path(), "locked", "ed25519", "open sesame");
    sshd->authorize(plain);
    sshd->authorize(rsa);
    sshd->authorize(locked);

    struct Case {
        std::string name;
        SshLogin login;
    };
    std::vector<Case> cases;
    // The four values of SshLogin are the key, its passphrase, the password and whether to use the
    // agent. The cases below vary the first two.
    cases.push_back({"file", SshLogin{KeyFromFile{plain.private_key.string()}, {}, {}, false}});
    cases.push_back({"rsa file", SshLogin{KeyFromFile{rsa.private_key.string()}, {}, {}, false}});
    cases.push_back(
        {"encrypted file", SshLogin{KeyFromFile{locked.private_key.string()}, "open sesame", {}, false}});
    // Here the login gets the text of the key, not its path, so nothing in it names a file.
    cases.push_back({"vault text", SshLogin{KeyFromText{read_text(plain.private_key)}, {}, {}, false}});
    cases.push_back({"encrypted vault text",
                     SshLogin{KeyFromText{read_text(locked.private_key)}, "open sesame", {}, false}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case: a session that has logged in once cannot show whether
        // the next key would be accepted.
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        auto st = login(**client, c.login);
        ASSERT_TRUE(st) << st.message();
        // A key from a file and a key from text are reported alike; the outcome does not tell the
        // source.
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::own_key);
    }
}

TEST_F(LoginTest, AnEncryptedKeysPassphraseIsAskedWhenTheSessionHasNone) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    KeyPair locked = testpeers::make_key(keys.path(), "locked", "ed25519", "open sesame");
    sshd->authorize(locked);
    auto client = connect(*sshd);
    ASSERT_TRUE(client) << client.message();
    ScriptedPrompter prompter;
    // Answers are used up in the order they are queued: "not it" goes to the first question and
    // fails to unlock the key, then "open sesame" goes to the second.
    prompter.answer({"not it"});
    prompter.answer({"open sesame"});
    auto st = login(**client, SshLogin{KeyFromFile{locked.private_key.string()}, {}, {}, false}, &prompter,
                    default_plan());
    ASSERT_TRUE(st) << st.message();
    EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::own_key);
    auto questions = prompter.questions();
    ASSERT_EQ(questions.size(), 2u);
    // The first question quotes the path of the private key, so the user can tell which key is
    // meant.
    const std::string first = "Enter passphrase for key '" + locked.private_key.string() + "':";
    EXPECT_EQ(questions[0].kind, prompts::AuthKind::passphrase);
    EXPECT_EQ(questions[0].title, first);
    EXPECT_EQ(questions[0].fields.at(0).text, first);
    EXPECT_FALSE(questions[0].fields.at(0).echo);
    // The repeated question has a fixed text without the path, as it directly follows the one that
    // named the key.
    EXPECT_EQ(questions[1].title, "Bad passphrase, try again:");
}

TEST_F(LoginTest, ThreeWrongPassphrasesPassTheKeyOverAndBatchModeAsksNothing) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    KeyPair locked = testpeers::make_key(keys.path(), "locked", "ed25519", "open sesame");
    sshd->authorize(locked);
    const SshLogin login{KeyFromFile{locked.private_key.string()}, {}, {}, false};
    {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        ScriptedPrompter prompter;
        // Four answers for three expected questions: the asking has to end by the limit, not
        // because the prompter ran dry.
        for (int i = 0; i < 4; ++i) prompter.answer({"wrong"});
        auto st = this->login(**client, login, &prompter, default_plan());
        // The server takes keys only and this one stayed locked, so passing it over leaves no way
        // to log in.
        ASSERT_FALSE(st);
        EXPECT_EQ(prompter.questions().size(), 3u);
    }
    {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        ScriptedPrompter prompter;
        // The right passphrase lies ready. Had the question been put, the login would succeed, so
        // the failure shows that batch mode did not ask.
        prompter.answer({"open sesame"});
        auto plan = default_plan();
        plan.batch_mode = true;
        auto st = this->login(**client, login, &prompter, plan);
        ASSERT_FALSE(st);
        EXPECT_TRUE(prompter.questions().empty());
    }
}

TEST_F(LoginTest, KeysThatCannotBeUsedGiveTheirSentences) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    // Authorized at the server, but the login is given its public half, so the attempt has to fail
    // on the kind of file and not on a refusal.
    KeyPair trusted = testpeers::make_key(keys.path(), "trusted");
    KeyPair stranger = testpeers::make_key(keys.path(), "stranger");
    KeyPair locked = testpeers::make_key(keys.path(), "locked", "ed25519", "open sesame");
    sshd->authorize(trusted);
    // A path in the folder that is not created.
    auto missing = (keys.path() / "missing").string();

    struct Case {
        std::string name;
        SshLogin login;
        std::string expected;
    };
    // The first case needs the server's refusal. In the others the key cannot be loaded, and the
    // reason is given as a failed connection rather than a rejected login. The expected texts are
    // built from the run's own paths and fingerprints, as the folder differs from run to run.
    std::vector<Case> cases{
        {"refused key", SshLogin{KeyFromFile{stranger.private_key.string()}, {}, {}, false},
         SshError::key_refused(stranger.fingerprint).text()},
        {"missing file", SshLogin{KeyFromFile{missing}, {}, {}, false},
         SshError::connection_failed("Key file not found: " + missing).text()},
        {"encrypted, no passphrase", SshLogin{KeyFromFile{locked.private_key.string()}, {}, {}, false},
         SshError::connection_failed(
             "This private key is passphrase-protected. Enter its passphrase to unlock '" +
             locked.private_key.string() + "' (the key is passphrase-protected)")
             .text()},
        {"wrong passphrase", SshLogin{KeyFromFile{locked.private_key.string()}, "wrong", {}, false},
         SshError::connection_failed(
             "Could not load private key '" + locked.private_key.string() +
             "' \u2014 wrong passphrase? (the key could not be decrypted with that passphrase)")
             .text()},
        {"public key given", SshLogin{KeyFromFile{trusted.public_key.string()}, {}, {}, false},
         SshError::connection_failed(
             "'" + trusted.public_key.string() +
             "' is an OpenSSH public key (ed25519, quorv-test-trusted), not a private key. Use "
             "the matching private key instead: " +
             trusted.private_key.string())
             .text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        // The connect succeeds in every case; the error has to come from the login.
        auto st = login(**client, c.login);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.message(), c.expected);
    }
}

// An agent with `key` loaded, and SSH_AUTH_SOCK pointing at it for the test's duration.
class AgentScope {
  public:
    // Starts the agent, loads the key and only then changes this process's environment. The folder
    // must already exist, since the agent creates its socket there.
    AgentScope(const std::filesystem::path& dir, const KeyPair& key) : socket_(dir / "agent.sock") {
        // With -D the agent stays in the foreground, so the child held here is the agent itself
        // and not a parent that forks and exits.
        agent_ = testpeers::Child::start({"ssh-agent", "-D", "-a", socket_.string()});
        // The agent needs a moment to create its socket. The wait is up to 6000 times 10 ms, one
        // minute, and ends as soon as the path exists.
        for (int i = 0; i < 6000 && !std::filesystem::exists(socket_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // ssh-add gets the socket through its own environment, because SSH_AUTH_SOCK of this
        // process is not changed yet.
        auto added =
            testpeers::run({"ssh-add", key.private_key.string()}, {{"SSH_AUTH_SOCK", socket_.string()}});
        // An ASSERT would not compile here, as it returns from the function and a constructor
        // cannot return a value; the failure is recorded and the test goes on.
        EXPECT_EQ(added.status, 0) << added.output;
        const char* old = std::getenv("SSH_AUTH_SOCK");
        // The value is copied into a string first, because the pointer from getenv may no longer
        // be valid after setenv.
        if (old) previous_ = old;
        ::setenv("SSH_AUTH_SOCK", socket_.c_str(), 1);
    }
    // Puts the variable back as it was, also when a failed ASSERT leaves the test early, so later
    // tests do not look for a socket that is gone.
    ~AgentScope() {
        if (previous_)
            ::setenv("SSH_AUTH_SOCK", previous_->c_str(), 1);
        else
            ::unsetenv("SSH_AUTH_SOCK");
    }

  private:
    std::filesystem::path socket_;
    testpeers::Child agent_;
    // Empty when the variable was not set. That differs from a variable set to an empty text,
    // which is restored as such.
    std::optional<std::string> previous_;
};

TEST_F(LoginTest, TheAgentLogsInAndARefusedOwnKeyIsReported) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    testpeers::TempDir keys;
    KeyPair in_agent = testpeers::make_key(keys.path(), "agent");
    KeyPair stranger = testpeers::make_key(keys.path(), "stranger");
    sshd->authorize(in_agent);
    // Declared after the key folder, so it is destroyed first: the agent's socket lies in that
    // folder.
    AgentScope agent(keys.path(), in_agent);
    {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        SshLogin login;
        login.use_agent = true;
        auto st = this->login(**client, login);
        ASSERT_TRUE(st) << st.message();
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::agent);
        // The session had no key of its own, so there is nothing to report as refused.
        EXPECT_FALSE((*client)->auth_outcome()->refused_key);
    }
    {
        auto client = connect(*sshd);
        ASSERT_TRUE(client) << client.message();
        // An own key that the server does not know, and the agent as well: the login has to go on
        // to the agent after the refusal.
        SshLogin login{KeyFromFile{stranger.private_key.string()}, {}, {}, true};
        auto st = this->login(**client, login);
        ASSERT_TRUE(st) << st.message();
        EXPECT_EQ((*client)->auth_outcome()->via, AuthOutcome::Via::agent);
        // The login succeeded, yet the fingerprint of the refused key is kept in the outcome, so
        // the caller can still tell the user about it.
        EXPECT_EQ((*client)->auth_outcome()->refused_key, stranger.fingerprint);
    }
}

TEST_F(LoginTest, StagesComeInOrderAndTheHostKeyHookSeesTheServersKey) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto hooks = recording_hooks();
    std::optional<HostKey> seen;
    std::vector<std::string> stages_at_hook;
    hooks.check_host_key = [&](const HostKey& key) -> boost::asio::awaitable<Status> {
        seen = key;
        // Takes a copy of the stages at the moment the hook runs, to compare with the full list
        // after the login.
        stages_at_hook = stages();
        co_return ok_status();
    };
    auto client = connect(*sshd, hooks);
    ASSERT_TRUE(client) << client.message();
    SshLogin login;
    login.password = testpeers::kPassword;
    ASSERT_TRUE(this->login(**client, login));
    // The "auth" stage comes from the login, so the full list can be checked only after it.
    EXPECT_EQ(stages(), (std::vector<std::string>{"connect", "kex", "hostkey", "auth"}));
    // "hostkey" is announced before the hook is called, so a user who is asked about the key
    // already sees that stage.
    EXPECT_EQ(stages_at_hook, (std::vector<std::string>{"connect", "kex", "hostkey"}));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->fingerprint, sshd->host_key().fingerprint);
    EXPECT_EQ(seen->key_type, "ssh-ed25519");
    EXPECT_EQ(seen->host, "127.0.0.1");
    EXPECT_EQ(seen->port, sshd->port());
    // A public key line is the type, the base64 blob and an optional comment, split by blanks.
    // Reading two words leaves the comment out.
    std::istringstream line(sshd->host_key().public_line);
    std::string type, blob;
    line >> type >> blob;
    EXPECT_EQ(seen->public_key_base64, blob);
    EXPECT_EQ((*client)->host_key().fingerprint, seen->fingerprint);
    // Compared with what ssh-keygen draws for the same key, so a user can hold the client's
    // picture against the server's.
    EXPECT_EQ(seen->randomart, ssh_keygen_randomart(sshd->host_key().public_key));
}

TEST_F(LoginTest, AnotherHostKeyTypeHasItsOwnNameAndFingerprint) {
    SshdOptions options = SshdOptions::root_with_passwords();
    options.host_key_type = "ecdsa";
    auto sshd = Sshd::start(options);
    std::optional<HostKey> seen;
    // Plain hooks without recording: the stages and log lines do not matter here.
    ClientHooks hooks;
    hooks.check_host_key = [&](const HostKey& key) -> boost::asio::awaitable<Status> {
        seen = key;
        co_return ok_status();
    };
    auto client = connect(*sshd, hooks);
    ASSERT_TRUE(client) << client.message();
    // The hook has run by the time the connect returns, so no login is needed. The check is fatal
    // because seen is dereferenced below.
    ASSERT_TRUE(seen);
    // The option says "ecdsa"; the key type is the full name from the SSH protocol, which includes
    // the curve.
    EXPECT_EQ(seen->key_type, "ecdsa-sha2-nistp256");
    EXPECT_EQ(seen->fingerprint, sshd->host_key().fingerprint);
    EXPECT_EQ(seen->randomart, ssh_keygen_randomart(sshd->host_key().public_key));
}

TEST_F(LoginTest, AnRsaHostKeysPictureNamesItsSize) {
    SshdOptions options = SshdOptions::root_with_passwords();
    options.host_key_type = "rsa";
    auto sshd = Sshd::start(options);
    std::optional<HostKey> seen;
    ClientHooks hooks;
    hooks.check_host_key = [&](const HostKey& key) -> boost::asio::awaitable<Status> {
        seen = key;
        co_return ok_status();
    };
    auto client = connect(*sshd, hooks);
    ASSERT_TRUE(client) << client.message();
    ASSERT_TRUE(seen);
    // The key type stays "ssh-rsa" even when the signature is made with a SHA-2 hash; type of key
    // and signature algorithm are separate names.
    EXPECT_EQ(seen->key_type, "ssh-rsa");
    EXPECT_EQ(seen->fingerprint, sshd->host_key().fingerprint);
    // The picture is an optional, so it must be present before it is dereferenced in the next
    // check.
    ASSERT_TRUE(seen->randomart);
    // The frame is 17 characters wide between its corners. "[RSA 2048]" takes 10 and leaves 7
    // dashes, 3 to the left and 4 to the right.
    EXPECT_TRUE(seen->randomart->starts_with("+---[RSA 2048]----+")) << *seen->randomart;
    EXPECT_EQ(seen->randomart, ssh_keygen_randomart(sshd->host_key().public_key));
}

TEST_F(LoginTest, ASwappedHostKeyIsSeenOnTheSamePort) {
    auto sshd = Sshd::start(SshdOptions::unprivileged_keys_only());
    // A list instead of a single value, since the hook runs once for each of the two connects.
    std::vector<HostKey> seen;
    ClientHooks hooks;
    hooks.check_host_key = [&](const HostKey& key) -> boost::asio::awaitable<Status> {
        seen.push_back(key);
        co_return ok_status();
    };
    auto port = sshd->port();
    // The client is a temporary that is gone when this check ends, so it is not held while the
    // host key changes.
    ASSERT_TRUE(connect(*sshd, hooks));
    // Has to be copied before the swap, because afterwards host_key() describes the new key.
    auto old_fingerprint = sshd->host_key().fingerprint;
    sshd->swap_host_key("ecdsa");
    // Same host and same port with another key is what a client sees when a known server's key has
    // changed.
    EXPECT_EQ(sshd->port(), port);
    ASSERT_TRUE(connect(*sshd, hooks));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].fingerprint, old_fingerprint);
    EXPECT_EQ(seen[1].fingerprint, sshd->host_key().fingerprint);
    EXPECT_NE(seen[0].fingerprint, seen[1].fingerprint);
    EXPECT_EQ(seen[1].key_type, "ecdsa-sha2-nistp256");
}

TEST_F(LoginTest, ARefusingHostKeyHookEndsTheConnectBeforeLogin) {
    auto sshd = Sshd::start(SshdOptions::root_with_passwords());
    auto hooks = recording_hooks();
    hooks.check_host_key = [](const HostKey&) -> boost::asio::awaitable<Status> {
        // The hook gives the bare reason, and connection_failed puts "Connection failed: " in
        // front. The connect hands this error on unchanged, as the message below shows.
        co_return SshError::connection_failed("Host key verification failed").to_error();
    };
    auto client = connect(*sshd, hooks);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.message(), "Connection failed: Host key verification failed");
    // "hostkey" is the last stage; "auth" is missing because there is no client to log in with.
    EXPECT_EQ(stages(), (std::vector<std::string>{"connect", "kex", "hostkey"}));
    // The server saw no login attempt.
    EXPECT_EQ(sshd->log().find("Accepted"), std::string::npos);
    // sshd starts its line for a refused attempt with "Failed", so neither a successful nor a
    // failed attempt may be there.
    EXPECT_EQ(sshd->log().find("Failed"), std::string::npos);
}

TEST_F(LoginTest, AServerThatIsNotSshFailsTheConnectWithTheLibrarysText) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the kernel pick a free one; getsockname reads the
    // number back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // Starts after listen, so a connection that arrives before accept is reached waits in the
    // queue instead of being refused.
    std::thread server([&] {
        int c = ::accept(listener, nullptr, nullptr);
        // An array, so that sizeof gives its length; the write takes one off to leave out the
        // closing zero.
        const char reply[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
        (void)!::write(c, reply, sizeof reply - 1);
        ::close(c);
    });
    // Filled in by hand, as there is no Sshd to take the settings from.
    ClientSettings settings;
    settings.host = "127.0.0.1";
    settings.port = ntohs(addr.sin_port);
    auto client = connect_over(tcp_transport(settings.port), settings);
    // Joined before the first ASSERT: a return with the thread still joinable would end the whole
    // process through std::terminate. It also has to come before the close, as the thread uses the
    // listener.
    server.join();
    ::close(listener);
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.message().starts_with("Connection failed: ")) << client.message();
    EXPECT_TRUE(SshError::is(client.error(), SshError::Kind::connection_failed));
}

}  // namespace
}  // namespace quorv::ssh::client::test

namespace quorv::ssh::client::test {
namespace {

TEST_F(LoginTest, AnAbandonedConnectStopsWhileTheHostKeyHookWaits) {
    auto sshd = testpeers::Sshd::start(testpeers::SshdOptions::root_with_passwords());
    ClientHooks hooks;
    hooks.check_host_key = [](const HostKey&) -> boost::asio::awaitable<Status> {
        // The hook waits 60 seconds, far beyond the deadline of 500 ms. It suspends on a timer
        // instead of sleeping, so the thread stays free for the deadline to fire.
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::seconds(60));
        co_await timer.async_wait(boost::asio::use_awaitable);
        co_return ok_status();
    };
    Transport transport = tcp_transport(sshd->port());
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // The local port has to be read before the transport is moved into the connect below.
    ASSERT_EQ(::getsockname(transport.fd.get(), reinterpret_cast<sockaddr*>(&local), &len), 0);
    // sshd names its peer by address and port in this form, so the line of this very connection
    // can be found in the log.
    std::string ours = "127.0.0.1 port " + std::to_string(ntohs(local.sin_port));
    auto started = std::chrono::steady_clock::now();
    auto result = rt_.block_on(runtime::with_deadline(
        std::chrono::milliseconds(500),
        Client::connect(rt_.executor(), std::move(transport), settings_for(*sshd), hooks)));
    EXPECT_FALSE(result);
    // Ten seconds leave room for a slow machine but stay well under the hook's 60, so a connect
    // that sat the hook out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The abandoned session lets go of its connection.
    bool closed = false;
    // Looks up to 6000 times with 10 ms between, so for about a minute, and stops at the first
    // match.
    for (int i = 0; i < 6000 && !closed; ++i) {  // a loaded machine writes the log late
        auto log = sshd->log();
        // Which of the two words sshd writes depends on how the connection ended; either shows
        // that the client let go.
        closed = log.find("closed by " + ours) != std::string::npos ||
                 log.find("reset by " + ours) != std::string::npos;
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed) << sshd->log();
}

}  // namespace
}  // namespace quorv::ssh::client::test
