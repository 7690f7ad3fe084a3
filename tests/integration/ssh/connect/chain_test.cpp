// The jump chain over three real sshd, each hop allowing only the next ("PermitOpen"): the chain
// works, each failure has its own text, and the hops already connected are released on failure
// and when the result is dropped.
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "fixture.hpp"
#include "ssh/base/error.hpp"

namespace quorv::ssh::connect::test {
namespace {

using testpeers::Sshd;
using testpeers::SshdOptions;

// The servers and the key pair are static, started once and shared by the tests of the suite,
// while the front end, the tables and the home are new for each test. A connection that one test
// leaves open can therefore still show up in a later test's release check.
class JumpChain : public ConnectTest {
  protected:
    // The servers start from the target backwards, because a hop's PermitOpen line needs the port
    // of the next server, which is known only once that server runs. The skip reason is checked
    // here as well as in SetUp, since gtest calls this function first; on a skip the pointers stay
    // null.
    static void SetUpTestSuite() {
        if (!testpeers::skip_reason().empty()) return;
        target_ = Sshd::start(SshdOptions::root_with_passwords()).release();
        auto second = SshdOptions::unprivileged_keys_only();
        second.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(target_->port()));
        second_ = Sshd::start(second).release();
        auto first = SshdOptions::unprivileged_keys_only();
        first.extra_lines.push_back("PermitOpen 127.0.0.1:" + std::to_string(second_->port()));
        first_ = Sshd::start(first).release();
        keys_ = new testpeers::TempDir();
        key_ = new testpeers::KeyPair(testpeers::make_key(keys_->path(), "hops"));
        // One key opens both hops. It is not authorised on the target, which the tests enter by
        // password.
        first_->authorize(*key_);
        second_->authorize(*key_);
    }
    // After a skip these pointers are null, and deleting null does nothing.
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
        delete target_;
        delete key_;
        delete keys_;
    }

    // The hop logs in with the suite's key, whatever login a test uses for the target. Passing
    // null for `o` gives the fixture's default options.
    HopTarget hop(const Sshd& sshd, std::shared_ptr<const sshconf::SessionOptions> o = nullptr) const {
        HopTarget h;
        h.login.key_source = client::KeyFromFile{key_->private_key.string()};
        h.host = "127.0.0.1";
        h.user = sshd.user();
        h.port = sshd.port();
        h.options = o ? o : std::make_shared<const sshconf::SessionOptions>(options());
        return h;
    }
    // The home is new for each test, so a server's key starts out unknown. Under the default
    // options the front end answers yes to the question about it; with strict checking set to yes
    // an unknown key is refused, which is how the tests make one chosen link fail.
    std::shared_ptr<const sshconf::SessionOptions> strict() const {
        auto o = options();
        auto keys = std::make_shared<sshconf::HostKeyPolicy>();
        keys->strict_host_key_checking = sshconf::StrictHostKeyChecking::yes;
        o.host_keys = keys;
        return std::make_shared<const sshconf::SessionOptions>(o);
    }
    // Calls the chain entry directly and blocks until it ends, while `route` goes through the
    // route entry, which also takes a proxy. The last link goes to the suite's target, so a test
    // varies the hops, the options and the login.
    Result<ChainResult> chain(std::vector<HopTarget> hops, const sshconf::SessionOptions& target_options,
                              const SshLogin& login = password_login()) {
        return rt_.block_on(connect_jump_chain(env(), "127.0.0.1", target_->user(), login, std::move(hops),
                                               target_options, target_->port()));
    }

    static inline Sshd* first_ = nullptr;
    static inline Sshd* second_ = nullptr;
    static inline Sshd* target_ = nullptr;
    static inline testpeers::TempDir* keys_ = nullptr;
    static inline testpeers::KeyPair* key_ = nullptr;
};

// Whether every connection `sshd` has logged has also ended (by the source port in its lines).
bool every_connection_ended(const std::string& log) {
    // Each source port announced in the log must turn up again in a line that tells of an ending.
    // A log without connections gives true.
    const std::string_view from = "Connection from 127.0.0.1 port ";
    for (auto pos = log.find(from); pos != std::string::npos; pos = log.find(from, pos + 1)) {
        auto start = pos + from.size();
        // The port is the text up to the next space: "port 50122 on" gives "50122".
        const std::string port = log.substr(start, log.find(' ', start) - start);
        bool ended = false;
        std::size_t line_start = 0;
        while (line_start < log.size() && !ended) {
            auto line_end = log.find('\n', line_start);
            // The last line may have no newline yet, as the server can still be writing; it is
            // then read up to the end of the log.
            if (line_end == std::string::npos) line_end = log.size();
            std::string_view line(log.data() + line_start, line_end - line_start);
            const bool closing = line.find("closed by") != std::string_view::npos ||
                                 line.find("reset by") != std::string_view::npos ||
                                 line.find("Disconnected from") != std::string_view::npos ||
                                 line.find("Received disconnect from") != std::string_view::npos;
            const std::string mark = "port " + port;
            auto at = line.find(mark);
            // The character after the port must not be a digit, or "port 5012" would be found
            // inside "port 50122". The cast is needed because std::isdigit is undefined for
            // negative char values.
            if (closing && at != std::string_view::npos &&
                (at + mark.size() == line.size() ||
                 !std::isdigit(static_cast<unsigned char>(line[at + mark.size()]))))
                ended = true;
            line_start = line_end + 1;
        }
        if (!ended) return false;
    }
    return true;
}
// Waits until every connection `sshd` has seen has ended.
bool all_released(const Sshd& sshd) {
    // A server logs the end of a connection some time after the client has dropped it, so the log
    // is polled: 3000 tries with 10 ms between them, about 30 seconds before giving up.
    for (int i = 0; i < 3000; ++i) {
        if (every_connection_ended(sshd.log())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(JumpChain, ThroughTwoHopsEachAllowingOnlyTheNext) {
    ProxySpec ignored;  // a route's proxy does not apply to a chain
    ignored.proxy_type = "socks5";
    ignored.host = "127.0.0.1";
    // Nothing is expected to listen on this port, so a connect that did use the proxy would fail
    // and the test with it.
    ignored.port = testpeers::free_port();
    auto routed = route({hop(*first_), hop(*second_)}, "127.0.0.1", target_->port(), target_->user(),
                        password_login(), ignored);
    ASSERT_TRUE(routed) << routed.message();
    ASSERT_EQ(routed->hop_handles.size(), 2u);
    auto out = run_command(rt_, *routed->target, "echo two hops");
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "two hops\n");
    EXPECT_TRUE(front_.stages().empty());
    // Two hops and the target make three links. None of the keys is known in the new home, so each
    // link asks once.
    EXPECT_EQ(front_.sent("ssh-hostkey-prompt").size(), 3u) << "every link's host key is checked";
    std::size_t authenticated = 0;
    // The target is not a jump host, so three logins give two such lines. SetUp empties the log,
    // which keeps earlier tests out of the count.
    for (const auto& line : process_log_lines())
        if (line.find("Authenticated on jump host 127.0.0.1") != std::string::npos) ++authenticated;
    EXPECT_EQ(authenticated, 2u);

    // Dropping the result releases every hop.
    routed = make_error("dropped");
    // The assignment above destroyed the chain result, with the target's client and the hop
    // handles in it; the servers notice this a little later, hence the wait.
    EXPECT_TRUE(all_released(*first_)) << first_->log();
    EXPECT_TRUE(all_released(*second_)) << second_->log();
}

TEST_F(JumpChain, EachFailureHasItsOwnTextAndReleasesTheHopsBefore) {
    const std::string target = "127.0.0.1:" + std::to_string(target_->port());
    // A hop on a port where nothing is expected to listen: the first TCP connect already fails.
    HopTarget nowhere = hop(*first_);
    nowhere.port = testpeers::free_port();
    // The login fits the target, so the PermitOpen rule of the first hop is what stops this one,
    // before a login over the tunnel can begin.
    HopTarget not_permitted = hop(*second_);
    not_permitted.port = target_->port();  // the first hop may only reach the second
    not_permitted.login = password_login();
    not_permitted.user = target_->user();
    auto strict_target = *strict();

    // A case compares only the start of the message, because what follows the prefix comes from
    // the layer that failed and may vary.
    struct Case {
        std::string name;
        std::vector<HopTarget> hops;
        sshconf::SessionOptions target_options;
        std::string prefix;
    };
    // The cases fail one step further along each time, from the first connect to the target's host
    // key. "Tunnel to the target refused" leaves out the second hop, and the first may open a
    // tunnel only to that one.
    const std::vector<Case> cases{
        {"first hop unreachable",
         {nowhere},
         options(),
         "Connection failed: Jump host 127.0.0.1 connection failed: "},
        {"first hop's key refused",
         {hop(*first_, strict())},
         options(),
         "Connection failed: Jump host 127.0.0.1 connection failed: "},
        {"tunnel to a later hop refused",
         {hop(*first_), not_permitted},
         options(),
         "Connection failed: Failed to open tunnel to 127.0.0.1: "},
        {"later hop's key refused",
         {hop(*first_), hop(*second_, strict())},
         options(),
         "Connection failed: SSH over tunnel to 127.0.0.1 failed: "},
        {"tunnel to the target refused",
         {hop(*first_)},
         options(),
         "Connection failed: Failed to open tunnel to target " + target + ": "},
        {"target's key refused",
         {hop(*first_), hop(*second_)},
         strict_target,
         "Connection failed: SSH to target " + target + " via jump failed: "},
    };
    // Release is checked after each case, so a hop left connected is reported under the name of
    // the case that left it.
    for (const auto& c : cases) {
        auto failed = chain(c.hops, c.target_options);
        ASSERT_FALSE(failed) << c.name;
        EXPECT_TRUE(SshError::is(failed.error(), SshError::Kind::connection_failed)) << c.name;
        EXPECT_TRUE(failed.message().starts_with(c.prefix)) << c.name << ": " << failed.message();
        EXPECT_TRUE(all_released(*first_)) << c.name << "\n" << first_->log();
        EXPECT_TRUE(all_released(*second_)) << c.name << "\n" << second_->log();
    }
}

// The links all come up and only the login fails, so the error kind is auth_rejected and not
// connection_failed. The target is checked for release too, since it was reached. The front end
// cancels any login question, which keeps the connect from waiting for an answer.
TEST_F(JumpChain, ATargetThatAcceptsNoLoginIsAnAuthenticationError) {
    auto failed = chain({hop(*first_), hop(*second_)}, options(), password_login("not the password"));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(SshError::is(failed.error(), SshError::Kind::auth_rejected)) << failed.message();
    EXPECT_TRUE(all_released(*first_)) << first_->log();
    EXPECT_TRUE(all_released(*second_)) << second_->log();
    EXPECT_TRUE(all_released(*target_)) << target_->log();
}

TEST_F(JumpChain, AHopsRefusedOwnKeyRaisesNoNotice) {
    testpeers::TempDir keys;
    // This key is authorised on none of the servers. It goes into the login for the target, next
    // to a password that is right, while the hops keep the suite's key.
    auto stranger = testpeers::make_key(keys.path(), "stranger");
    SshLogin login = password_login();
    login.key_source = client::KeyFromFile{stranger.private_key.string()};
    auto routed = chain({hop(*first_)}, options(), login);  // the target is not reachable from the first hop
    ASSERT_FALSE(routed);
    auto ok = chain({hop(*first_), hop(*second_)}, options(), login);
    ASSERT_TRUE(ok) << ok.message();
    // Covers both connects above, the failed one and the one that got in, since the recorded
    // events are not cleared between them.
    EXPECT_TRUE(front_.sent("ssh-key-refused-notice").empty());
}

}  // namespace
}  // namespace quorv::ssh::connect::test
