// The transport connect and the two entries against a real sshd: stages, host keys, logins and
// their notices, refusals, the connection log and what never reaches any log.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <fstream>
#include <thread>

#include "fixture.hpp"
#include "ssh/base/error.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::connect::test {
namespace {

using testpeers::Sshd;
using testpeers::SshdOptions;

// One root sshd with passwords for the whole suite.
class TransportConnect : public ConnectTest {
  protected:
    // Runs once before the first test. When the peers cannot run it returns early and leaves sshd_
    // null, so a test body may use sshd_ only when skip_reason() is empty.
    static void SetUpTestSuite() {
        if (!testpeers::skip_reason().empty()) return;
        banner_dir_ = std::make_unique<testpeers::TempDir>();
        // The banner has CRLF line ends, a blank line and the login password in its text, so the
        // connection log test can check both how line ends are written and that the password is
        // left out. The temporary stream closes at the end of the statement, so the file is
        // complete before sshd starts.
        std::ofstream(banner_dir_->path() / "banner") << "Welcome\r\n\r\nAuthorized use only\r\n"
                                                      << "Forgot it? " << testpeers::kPassword << "\r\n";
        auto o = SshdOptions::root_with_passwords();
        o.extra_lines.push_back("Banner " + (banner_dir_->path() / "banner").string());
        // release() hands the server to a raw pointer, so nothing frees it but the delete in
        // TearDownTestSuite.
        sshd_ = Sshd::start(o).release();
    }
    // The server goes before the directory that holds its banner file. After a skipped set-up both
    // pointers are null, and delete and reset() then do nothing.
    static void TearDownTestSuite() {
        delete sshd_;
        sshd_ = nullptr;
        banner_dir_.reset();
    }
    std::string who() const { return sshd_->user() + "@127.0.0.1:" + std::to_string(sshd_->port()); }

    // Shared by the tests of the suite, so its log grows from test to test. A test that counts log
    // entries has to take its own starting count first.
    static inline Sshd* sshd_ = nullptr;
    static inline std::unique_ptr<testpeers::TempDir> banner_dir_;
};

// Counts lines, not occurrences: a line that holds the text twice adds one. Tests use it with 1u
// to show that a message was written once and not repeated.
std::size_t count_containing(const std::vector<std::string>& lines, std::string_view text) {
    std::size_t n = 0;
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

TEST_F(TransportConnect, TheTerminalsConnectReportsEveryStageInOrderAndOpensItsChannel) {
    // The starter runs a command with known output on the new channel, so the bytes read below can
    // be compared exactly.
    ExecStarter starter("echo started");
    auto connected = rt_.block_on(connect_interactive(
        env(), "127.0.0.1", sshd_->port(), sshd_->user(), password_login(), std::nullopt, options(),
        ConnectionUi{front_.announcer(), "term-1"}, 80, 24, std::nullopt, starter));
    ASSERT_TRUE(connected) << connected.message();
    // Comparing the whole vector fails on a missing, repeated or extra stage as well as on a wrong
    // order.
    EXPECT_EQ(front_.stages(), (std::vector<std::string>{"connect", "kex", "hostkey", "auth", "shell"}));
    // The events must carry the id given to ConnectionUi, since that is how a stage is matched to
    // its terminal.
    for (const auto& e : front_.sent("ssh-connect-stage"))
        EXPECT_EQ(boost::json::parse(e.payload).as_object().at("id").as_string(), "term-1");
    EXPECT_FALSE(connected->pty);
    // A single read is expected to bring the whole output: "started" and its newline are 8 bytes,
    // well within the 64 of the buffer.
    std::array<char, 64> buffer{};
    auto n = rt_.block_on(connected->channel->read(buffer));
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buffer.data(), *n), "started\n");
    auto lines = process_log_lines();
    EXPECT_EQ(count_containing(lines, "SSH authenticated for " + who()), 1u) << joined(lines);
    EXPECT_EQ(count_containing(lines, "SSH shell opened for " + who()), 1u) << joined(lines);
}

TEST_F(TransportConnect, AFailedChannelClosesTheConnectionAfterTheShellStage) {
    ExecStarter starter;
    // Makes the starter refuse, so the connect gets through login and fails at its last step.
    starter.fail = true;
    auto connected = rt_.block_on(connect_interactive(
        env(), "127.0.0.1", sshd_->port(), sshd_->user(), password_login(), std::nullopt, options(),
        ConnectionUi{front_.announcer(), "term-2"}, 80, 24, std::nullopt, starter));
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.message(), "Channel error: the server refused the terminal");
    // "shell" is announced before the channel is started, which is why it is the last stage even
    // when the start fails.
    EXPECT_EQ(front_.stages().back(), "shell");
    auto lines = process_log_lines();
    // The two log lines mark separate steps: login succeeded, so its line is there once, while the
    // shell line must be absent because no channel came up.
    EXPECT_EQ(count_containing(lines, "SSH authenticated for " + who()), 1u);
    EXPECT_EQ(count_containing(lines, "SSH shell opened for"), 0u);
}

TEST_F(TransportConnect, ARouteConnectReportsNoStageAndHoldsNoHops) {
    // The empty first argument is the list of hops, so the route is a direct connect and the
    // result has no hop connections to keep alive beside the target.
    auto routed = route({}, "127.0.0.1", sshd_->port(), sshd_->user(), password_login());
    ASSERT_TRUE(routed) << routed.message();
    EXPECT_TRUE(routed->hop_handles.empty());
    // No ConnectionUi is passed on this path, and the front end must receive no stage events from
    // it.
    EXPECT_TRUE(front_.stages().empty());
    auto out = run_command(rt_, *routed->target, "echo routed");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "routed\n");
}

TEST_F(TransportConnect, AHostKeyIsAskedThenStoredThenPassesSilently) {
    // Needs a store that does not know this host yet, otherwise the one question expected below
    // would not be asked. The fixture's standing answer accepts the key.
    auto first = via_proxy(*sshd_, password_login());
    ASSERT_TRUE(first) << first.message();
    auto asked = front_.sent("ssh-hostkey-prompt");
    ASSERT_EQ(asked.size(), 1u);
    // The fingerprint as ssh-keygen -lf prints it, prefix and all: the one form of every path.
    const std::string fingerprint = sshd_->host_key().fingerprint;
    ASSERT_TRUE(fingerprint.starts_with("SHA256:")) << fingerprint;
    EXPECT_EQ(boost::json::parse(asked[0].payload).at("fingerprint"), boost::json::value(fingerprint))
        << asked[0].payload;
    auto record = store_->path();
    ASSERT_TRUE(std::filesystem::exists(record));
    // The quotes are part of the search, so the stored value must be the full fingerprint with its
    // prefix. A record of the bare form would not match.
    EXPECT_NE(quorv::test::read_file(record).find("\"" + fingerprint + "\""), std::string::npos);

    // Drops the events of the first connect, so the empty check at the end speaks for the second
    // one alone.
    front_.clear();
    front_.answer_host_keys_with(false);  // would refuse, but nothing is asked now
    auto second = via_proxy(*sshd_, password_login());
    ASSERT_TRUE(second) << second.message();
    EXPECT_TRUE(front_.sent("ssh-hostkey-prompt").empty());
}

// A host recorded by an earlier version, whose record holds the fingerprint without "SHA256:",
// is still known: nothing is asked.
TEST_F(TransportConnect, AHostRecordedWithoutTheFingerprintPrefixPassesSilently) {
    // Cuts the 7 characters of the prefix: "SHA256:abc" becomes "abc".
    const std::string bare = sshd_->host_key().fingerprint.substr(std::string_view("SHA256:").size());
    ASSERT_TRUE(store_->record("127.0.0.1:" + std::to_string(sshd_->port()), bare));
    // If the bare record were not recognised, the question would be refused and the connect would
    // fail, so both checks below guard the same rule.
    front_.answer_host_keys_with(false);
    auto connected = via_proxy(*sshd_, password_login());
    ASSERT_TRUE(connected) << connected.message();
    EXPECT_TRUE(front_.sent("ssh-hostkey-prompt").empty());
}

TEST_F(TransportConnect, ARefusedHostKeyEndsTheConnectBeforeLogin) {
    front_.answer_host_keys_with(false);
    auto refused = via_proxy(*sshd_, password_login());
    ASSERT_FALSE(refused);
    // The refusal is reported as a failed connection and not as a rejected login, because no login
    // was tried yet.
    EXPECT_TRUE(SshError::is(refused.error(), SshError::Kind::connection_failed));
    EXPECT_TRUE(refused.message().starts_with("Connection failed: ")) << refused.message();
    EXPECT_EQ(front_.sent("ssh-hostkey-prompt").size(), 1u);
    // A refused key leaves no record file behind, so the refusal is not remembered as a known
    // host.
    EXPECT_FALSE(std::filesystem::exists(store_->path()));
}

TEST_F(TransportConnect, LoginFailuresKeepTheirOwnError) {
    auto wrong = via_proxy(*sshd_, password_login("not the password"));
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(SshError::is(wrong.error(), SshError::Kind::auth_rejected)) << wrong.message();
    // Compares with the error's own complete text, so any prefix wrapped around it on the way up
    // would make the test fail.
    EXPECT_EQ(wrong.message(), SshError::auth_rejected().text());
}

TEST_F(TransportConnect, APasswordLoginAfterARefusedOwnKeyTellsTheFrontEnd) {
    testpeers::TempDir keys;
    auto stranger = testpeers::make_key(keys.path(), "stranger");
    // The login carries both a password and a key. The server does not know the key, so it is
    // refused, and the password then gets the connection through; that sequence is what triggers
    // the notice.
    SshLogin login = password_login();
    login.key_source = client::KeyFromFile{stranger.private_key.string()};
    auto connected = via_proxy(*sshd_, login);
    ASSERT_TRUE(connected) << connected.message();
    auto notices = front_.sent("ssh-key-refused-notice");
    ASSERT_EQ(notices.size(), 1u);
    auto payload = boost::json::parse(notices[0].payload).as_object();
    EXPECT_EQ(payload.at("host").as_string(), "127.0.0.1");
    EXPECT_EQ(payload.at("fingerprint").as_string(), stranger.fingerprint);
    // "via" names the method that worked in the end, while the fingerprint above it names the key
    // that did not.
    EXPECT_EQ(payload.at("via").as_string(), "password");

    // The own key accepted: no notice.
    auto trusted = testpeers::make_key(keys.path(), "trusted");
    // The server is already running and picks up the new key without a restart.
    sshd_->authorize(trusted);
    front_.clear();
    // Starts from an empty login with no password, so a successful connect can only have come from
    // the key.
    SshLogin by_key;
    by_key.key_source = client::KeyFromFile{trusted.private_key.string()};
    auto again = via_proxy(*sshd_, by_key);
    ASSERT_TRUE(again) << again.message();
    EXPECT_TRUE(front_.sent("ssh-key-refused-notice").empty());
}

TEST_F(TransportConnect, OptionsThatMustBeRefusedConnectNothing) {
    auto o = options();
    // A filled refuse_connection stops the connect with that sentence. It is set directly here, in
    // place of parsing an option line.
    o.refuse_connection = sshconf::proxy_command_refusal("nc %h %p");
    // Counts the connections sshd has logged by stepping through its log. Each search starts one
    // character after the last hit, so a hit is not found twice. The log is read anew on each
    // call.
    auto connections = [] {
        const auto log = sshd_->log();
        std::size_t n = 0;
        for (auto p = log.find("Connection from "); p != std::string::npos;
             p = log.find("Connection from ", p + 1))
            ++n;
        return n;
    };
    // Earlier connections (the start-up probe among them) may be logged late on a loaded machine:
    // wait until the probe's is there and the count has stood still for a moment.
    for (int i = 0; i < 300 && connections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The baseline for the final comparison. A connection logged after it was taken would look
    // like one made by the refused connect, hence the settling loop that follows.
    auto before = connections();
    ASSERT_GT(before, 0U) << "the start-up probe's connection was not logged within 60 s";
    // Compares counts taken 200 ms apart and stops at the first equal pair, after 150 rounds or 30
    // s at most. With counts 1, 2, 2 it stops in the second round with before at 2.
    for (int i = 0; i < 150; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto now = connections();
        if (now == before) break;
        before = now;
    }
    auto refused = via_proxy(*sshd_, password_login(), std::nullopt, o);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Connection failed: " + sshconf::proxy_command_refusal("nc %h %p"));
    // Checks for events of every kind: a refused connect asks nothing and announces nothing.
    EXPECT_TRUE(front_.sent().empty());
    // An absence can be tested only after a wait: 300 ms give sshd time to log a connection, had
    // one been made.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(connections(), before);
}

TEST_F(TransportConnect, TheWeakKeyExchangeNoticeFollowsTheHostsSetting) {
    auto o = options();
    auto connected = via_proxy(*sshd_, password_login(), std::nullopt, o);
    ASSERT_TRUE(connected) << connected.message();
    EXPECT_TRUE(front_.sent("ssh-weak-kex").empty()) << "no host-key settings: no notice";

    // A default policy is enough to turn the notice on: it is the presence of the settings that
    // decides here, not a value in them.
    o.host_keys = std::make_shared<sshconf::HostKeyPolicy>();
    front_.clear();
    connected = via_proxy(*sshd_, password_login(), std::nullopt, o);
    ASSERT_TRUE(connected) << connected.message();
    auto weak = front_.sent("ssh-weak-kex");
    ASSERT_EQ(weak.size(), 1u);
    // The notice must name the method this very connection agreed on, so the expected value is
    // taken from the client and not written out.
    EXPECT_EQ(boost::json::parse(weak[0].payload).as_object().at("kex").as_string(),
              (*connected)->kex_algorithm());
    // Rules out that the comparison above passed with two empty strings.
    EXPECT_FALSE((*connected)->kex_algorithm().empty());
}

// This build's SSH library has no GSSAPI key exchange: a host set up for it connects with the
// ordinary one, and its connection log says so once.
TEST_F(TransportConnect, GssapiKeyExchangeIsNotOfferedAndTheConnectionGoesOn) {
    auto o = options();
    o.log_level = "INFO";
    // The log has to be open before the connect starts, because the connect writes its lines into
    // it.
    log_ = logs_.open(o.log_level, o.log_verbose);
    // auth and gss_kex are nested optionals. Each needs its emplace() before a member is set
    // through it.
    o.auth.emplace();
    o.auth->preferred_methods = {sshconf::AuthMethod::password};
    o.auth->gss_kex.emplace();
    o.auth->gss_kex->method_prefixes = {"gss-group14-sha256-toWM5Slw5Ew8Mqkay+al2g=="};
    auto connected = via_proxy(*sshd_, password_login(), std::nullopt, o);
    ASSERT_TRUE(connected) << connected.message();
    // The option is dropped, not treated as an error: the connect succeeds and an ordinary method
    // is agreed on.
    EXPECT_FALSE((*connected)->kex_algorithm().starts_with("gss-"));
    auto lines = log_->take_lines();
    EXPECT_EQ(count_containing(lines,
                               "SSH GSSAPI key exchange: not offered: the SSH library of this build has "
                               "no GSSAPI key exchange"),
              1u)
        << joined(lines);
}

TEST_F(TransportConnect, TheConnectionLogHoldsTheBannerAndFailuresButNoSecret) {
    testpeers::TempDir keys;
    const std::string passphrase = "Quorv-Test-Passphrase-81";
    auto locked = testpeers::make_key(keys.path(), "locked", "ed25519", passphrase);

    auto o = options();
    // DEBUG3 is the most talkative of the OpenSSH log levels, so a secret has the most chances to
    // show up in the lines.
    o.log_level = "DEBUG3";
    log_ = logs_.open(o.log_level, o.log_verbose);
    // Puts two secrets into one login: the account's password and the passphrase that unlocks the
    // key. Both are searched for at the end.
    SshLogin login = password_login();
    login.key_source = client::KeyFromFile{locked.private_key.string()};  // not authorized: refused
    login.key_passphrase = passphrase;
    auto connected = via_proxy(*sshd_, login, std::nullopt, o);
    ASSERT_TRUE(connected) << connected.message();
    // Takes the lines out of the log, so they are kept in `all` for the secret search after the
    // log itself is gone.
    auto lines = log_->take_lines();
    const std::string all = joined(lines);
    // The CRLF line ends arrive as plain newlines and the blank line survives. The expected text
    // stops right before the spot where the banner has the password.
    EXPECT_NE(all.find("Welcome\n\nAuthorized use only\nForgot it? "), std::string::npos) << all;
    EXPECT_GT(count_containing(lines, "debug1: "), 0u) << all;

    // A failed connect with its own log: the error carries the lines.
    logs_.close(*log_);
    // With no log handed in, the next connect opens one of its own from the options' level. It is
    // closed first because close() still needs the object.
    log_.reset();
    // (a user the server does not know, with this test's secrets)
    auto failed = rt_.block_on(connect_via_proxy(env(), "127.0.0.1", "quorv-nobody", login, o, std::nullopt,
                                                 std::nullopt, sshd_->port(), false));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(SshError::is(failed.error(), SshError::Kind::key_refused)) << failed.message();
    // The error text is a sentence, then a blank line, then the log lines; "trusts" is the
    // sentence's last word.
    EXPECT_NE(failed.message().find("trusts\n\n"), std::string::npos) << failed.message();
    EXPECT_NE(failed.message().find("debug1: "), std::string::npos);
    EXPECT_EQ(logs_.open_count(), 0u) << "the log opened for the call is closed with it";

    // Joins the three places where text can surface: the first connection's log, the failed
    // connect's message and the process log.
    const std::string everything = all + failed.message() + joined(process_log_lines());
    for (const std::string& secret :
         {std::string(testpeers::kPassword), passphrase, std::string("Wrong-Secret-Password-7")})
        EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
}

// A server set up with old algorithms only: the connect names what the server offers and what
// Quorv allows, and the line that allows one of the server's in a saved session; with that line
// ticked the connect goes through.
TEST_F(ConnectTest, AServerWithOnlyOldAlgorithmsIsNamedWithTheLineThatAllowsThem) {
    struct Case {
        std::string server_line;
        std::string host_key_type;
        std::string offers;  // the start of the sentence
        std::string allow;   // the line to add; empty: none can be used
    };
    // Each row pairs one server setting with the sentence it must lead to. `offers` ends at the
    // first algorithm the program allows, so the rest of that list can change without touching the
    // table.
    const std::vector<Case> cases{
        {"KexAlgorithms diffie-hellman-group1-sha1", "ed25519",
         "The server offers only key exchange methods that Quorv does not allow: it offers "
         "diffie-hellman-group1-sha1; Quorv allows curve25519-sha256",
         "KexAlgorithms +diffie-hellman-group1-sha1"},
        {"Ciphers aes128-cbc", "ed25519",
         "The server offers only ciphers that Quorv does not allow: it offers aes128-cbc; Quorv allows "
         "chacha20-poly1305@openssh.com",
         "Ciphers +aes128-cbc"},
        {"HostKeyAlgorithms ssh-dss", "dsa",
         "The server offers only host key types that Quorv does not allow: it offers ssh-dss; Quorv allows "
         "ssh-ed25519",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server_line);
        auto o = SshdOptions::root_with_passwords();
        // The key type has to suit the server line: a server limited to ssh-dss needs a DSA key to
        // offer.
        o.host_key_type = c.host_key_type;
        o.extra_lines.push_back(c.server_line);
        auto sshd = Sshd::start(o);
        auto refused = via_proxy(*sshd, password_login());
        ASSERT_FALSE(refused);
        const std::string& sentence = refused.message();
        EXPECT_NE(sentence.find(c.offers), std::string::npos) << sentence;
        // The SSH library's own wording must not show through in the message.
        EXPECT_EQ(sentence.find("no match for method"), std::string::npos) << sentence;
        // With no line to suggest, the message has to say so, and the second connect is left out
        // for this case.
        if (c.allow.empty()) {
            EXPECT_NE(sentence.find("Quorv cannot use any of the server's"), std::string::npos) << sentence;
            continue;
        }
        EXPECT_NE(
            sentence.find("add the line \"" + c.allow + "\" to this session's SSH options (ssh_config)"),
            std::string::npos)
            << sentence;
        // The line, ticked, lets the connect through.
        sshconf::SessionOptionsInput input;
        input.lines = {c.allow};
        // Takes what follows the plus sign: "Ciphers +aes128-cbc" gives "aes128-cbc".
        const auto name = c.allow.substr(c.allow.find('+') + 1);
        // The tick is written as keyword and algorithm without the plus, here "Ciphers
        // aes128-cbc". The line in `lines` keeps its plus.
        input.accepted_weakenings = {c.allow.substr(0, c.allow.find(' ')) + " " + name};
        input.lines_checked = true;
        // Connects to the same server again, so the options are the only thing that differs from
        // the refused attempt.
        auto allowed =
            via_proxy(*sshd, password_login(), std::nullopt,
                      sshconf::build_session_options(&input, "127.0.0.1", sshd->port(), sshd->user(), false));
        EXPECT_TRUE(allowed) << allowed.message();
    }
}

}  // namespace
}  // namespace quorv::ssh::connect::test
