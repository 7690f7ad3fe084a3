// The transport connect through real proxies to a real sshd: OpenSSH's own SOCKS server (SOCKS5,
// SOCKS4 and 4a), microsocks with a username and password, tinyproxy's CONNECT with and without
// Basic authorisation, ProxyCommand with nc and ssh -W; and how a failed handshake is worded by the
// way taken.
#include <gtest/gtest.h>

#include <fstream>

#include "../proxy/peers.hpp"
#include "fixture.hpp"
#include "ssh/base/error.hpp"

namespace quorv::ssh::connect::test {
namespace {

using testpeers::Sshd;
using testpeers::SshdOptions;

// One server serves the whole suite. The connects log in with a password; the key is for the
// OpenSSH client processes that act as a proxy or as a ProxyCommand.
class ProxiedConnect : public ConnectTest {
  protected:
    static void SetUpTestSuite() {
        // gtest runs this before SetUp, so without the check the server would be started even
        // where the tests are to be skipped.
        if (!testpeers::skip_reason().empty()) return;
        sshd_ = Sshd::start(SshdOptions::root_with_passwords()).release();
        keys_ = new testpeers::TempDir();
        key_ = new testpeers::KeyPair(testpeers::make_key(keys_->path(), "proxy"));
        sshd_->authorize(*key_);
    }
    static void TearDownTestSuite() {
        delete sshd_;
        delete key_;
        delete keys_;
    }

    // Leaves the username and password unset. The type is passed on as written, which lets the
    // tests mix upper and lower case.
    static ProxySpec proxy_at(std::string type, std::uint16_t port) {
        ProxySpec p;
        p.proxy_type = std::move(type);
        p.host = "127.0.0.1";
        p.port = port;
        return p;
    }
    sshconf::SessionOptions with_proxy_command(std::string command) const {
        auto o = options();
        o.proxy_command = sshconf::ProxyCommandSpec{std::move(command), "127.0.0.1", "127.0.0.1", false};
        return o;
    }
    // Runs a command over the connection, so it shows that data passes both ways after the login.
    // A failed ASSERT returns from this helper only; the test that called it goes on.
    void expect_usable(Result<std::shared_ptr<client::Client>>& connected) {
        ASSERT_TRUE(connected) << connected.message();
        auto out = run_command(rt_, **connected, "echo through");
        ASSERT_TRUE(out) << out.message();
        EXPECT_EQ(*out, "through\n");
    }

    static inline Sshd* sshd_ = nullptr;
    static inline testpeers::TempDir* keys_ = nullptr;
    static inline testpeers::KeyPair* key_ = nullptr;
};

// Starts microsocks on a free loopback port, with `extra` added to its arguments, such as a
// username and password.
struct Microsocks {
    explicit Microsocks(std::vector<std::string> extra = {}) : port(ssh::test::free_port()) {
        std::vector<std::string> argv{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child = std::make_unique<ssh::test::ChildPeer>(argv);
        // Waits until the port accepts connections, or a connect could come before the proxy
        // listens. The outcome is kept in `ready` because gtest's ASSERT macros cannot be used in
        // a constructor; the tests check it first.
        ready = ssh::test::wait_for_port(port);
    }
    std::uint16_t port;
    std::unique_ptr<ssh::test::ChildPeer> child;
    bool ready = false;
};

// Starts tinyproxy from a configuration written for this one instance. ConnectPort limits CONNECT
// to `allowed_port`, so the proxy must be given the port of the server under test.
struct Tinyproxy {
    Tinyproxy(std::uint16_t allowed_port, std::string auth_line = {}) : port(ssh::test::free_port()) {
        const std::string conf = dir.path() + "/tinyproxy.conf";
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the proxy reads it. Without an `auth_line` this leaves an empty line at the end.
        std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nConnectPort "
                            << allowed_port << "\nLogLevel Critical\n"
                            << auth_line << "\n";
        // With -d tinyproxy stays in the foreground, so the process held in `child` is the proxy
        // itself and not a parent that has already exited.
        child =
            std::make_unique<ssh::test::ChildPeer>(std::vector<std::string>{"tinyproxy", "-d", "-c", conf});
        ready = ssh::test::wait_for_port(port);
    }
    // Declared before `child` and so destroyed after it: the configuration stays in place as long
    // as the proxy's process object exists.
    ssh::test::TempDir dir;
    std::uint16_t port;
    std::unique_ptr<ssh::test::ChildPeer> child;
    bool ready = false;
};

TEST_F(ProxiedConnect, OpenSshAsSocks5Socks4AndSocks4a) {
    const std::uint16_t socks_port = testpeers::free_port();
    // One proxy serves the three connects below, so it is kept for the whole test.
    auto socks = testpeers::start_socks_proxy(*sshd_, *key_, socks_port);
    // The second type is in upper case and the name lookup further down uses "socks4", so both
    // spellings have to be accepted.
    for (const char* type : {"socks5", "SOCKS4"}) {
        auto connected = via_proxy(*sshd_, password_login(), proxy_at(type, socks_port));
        expect_usable(connected);
    }
    // A name, not an address: SOCKS4a lets the proxy resolve it.
    auto by_name =
        via_proxy(*sshd_, password_login(), proxy_at("socks4", socks_port), std::nullopt, "localhost");
    expect_usable(by_name);
    auto lines = process_log_lines();
    EXPECT_NE(joined(lines).find("SSH connecting via SOCKS4 proxy 127.0.0.1:" + std::to_string(socks_port)),
              std::string::npos)
        << joined(lines);
}

// The proxy demands the credentials it was started with. The right ones must give a working
// connection and a wrong password must fail as a SOCKS error, before any SSH handshake.
TEST_F(ProxiedConnect, MicrosocksWithUsernameAndPassword) {
    Microsocks socks({"-u", "alice", "-P", "Socks-Secret-42"});
    ASSERT_TRUE(socks.ready);
    auto proxy = proxy_at("socks5", socks.port);
    proxy.username = "alice";
    proxy.password = "Socks-Secret-42";
    auto connected = via_proxy(*sshd_, password_login(), proxy);
    expect_usable(connected);

    proxy.password = "wrong";
    auto refused = via_proxy(*sshd_, password_login(), proxy);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.message().starts_with("Connection failed: SOCKS5 proxy error: "))
        << refused.message();
    // The search must find nothing: the password used in the first connect may not appear in any
    // line logged since the test began.
    EXPECT_EQ(joined(process_log_lines()).find("Socks-Secret-42"), std::string::npos);
}

TEST_F(ProxiedConnect, TinyproxyConnectWithAndWithoutBasicAuthorisation) {
    {
        // This proxy asks for no credentials. The inner block ends it before the one with
        // BasicAuth starts.
        Tinyproxy http(sshd_->port());
        ASSERT_TRUE(http.ready);
        auto connected = via_proxy(*sshd_, password_login(), proxy_at("http", http.port));
        expect_usable(connected);
    }
    Tinyproxy http(sshd_->port(), "BasicAuth alice Http-Secret-9");
    ASSERT_TRUE(http.ready);
    auto proxy = proxy_at("HTTP", http.port);
    proxy.username = "alice";
    proxy.password = "Http-Secret-9";
    auto connected = via_proxy(*sshd_, password_login(), proxy);
    expect_usable(connected);

    // With no password the proxy answers 407. Its status line becomes part of the message, which
    // is why the whole text is compared here and not just a prefix.
    proxy.password.reset();
    auto refused = via_proxy(*sshd_, password_login(), proxy);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(),
              "Connection failed: HTTP proxy rejected: HTTP/1.0 407 Proxy Authentication Required");
}

TEST_F(ProxiedConnect, ProxyCommandWithNcAndWithSshW) {
    auto by_nc = via_proxy(*sshd_, password_login(), std::nullopt, with_proxy_command("nc %h %p"));
    expect_usable(by_nc);

    // The ssh command logs in to the same server with the key and, through -W, has it connect back
    // to its own port. Options given here replace the surroundings: -F /dev/null ignores the
    // user's configuration, IdentitiesOnly keeps agent keys out, and BatchMode makes ssh fail
    // where it would otherwise wait for an answer.
    const std::string jump = "ssh -F /dev/null -i " + key_->private_key.string() +
                             " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
                             " -o UserKnownHostsFile=/dev/null -p " +
                             std::to_string(sshd_->port()) + " -W %h:%p " + sshd_->user() + "@127.0.0.1";
    auto by_ssh = via_proxy(*sshd_, password_login(), std::nullopt, with_proxy_command(jump));
    expect_usable(by_ssh);
    // The line is expected with %h and %p already filled in. The log is not cleared within a test,
    // so the line from the first connect is still there.
    EXPECT_NE(joined(process_log_lines())
                  .find("SSH connecting through ProxyCommand: nc 127.0.0.1 " + std::to_string(sshd_->port())),
              std::string::npos);
}

TEST_F(ProxiedConnect, AFailedHandshakeIsWordedByTheWayTaken) {
    // Something that is not an SSH server behind each way.
    ssh::test::TcpPeer mute{[](int) {}};
    Microsocks socks;
    ASSERT_TRUE(socks.ready);
    // Calls the entry directly, because `via_proxy` takes its user and port from a real sshd and
    // this peer is a bare TCP listener.
    auto through_proxy =
        rt_.block_on(connect_via_proxy(env(), "127.0.0.1", "nobody", password_login(), options(),
                                       proxy_at("socks5", socks.port), std::nullopt, mute.port(), false));
    ASSERT_FALSE(through_proxy);
    EXPECT_TRUE(through_proxy.message().starts_with("Connection failed: Proxy SSH handshake failed: "))
        << through_proxy.message();

    // A command that ends at once (nc would keep its side open after the server has gone).
    auto through_command = rt_.block_on(connect_via_proxy(env(), "127.0.0.1", "nobody", password_login(),
                                                          with_proxy_command("true"), std::nullopt,
                                                          std::nullopt, mute.port(), false));
    ASSERT_FALSE(through_command);
    EXPECT_TRUE(through_command.message().starts_with("Connection failed: ProxyCommand: "))
        << through_command.message();

    // Neither a proxy nor a command is given, so only the common prefix is expected. The second
    // check rules out both other wordings at once, as "Proxy SSH handshake" and "ProxyCommand"
    // begin alike.
    auto direct = rt_.block_on(connect_via_proxy(env(), "127.0.0.1", "nobody", password_login(), options(),
                                                 std::nullopt, std::nullopt, mute.port(), false));
    ASSERT_FALSE(direct);
    EXPECT_TRUE(direct.message().starts_with("Connection failed: ")) << direct.message();
    EXPECT_FALSE(direct.message().starts_with("Connection failed: Proxy")) << direct.message();

    // A refused host key through a proxy is a failed handshake too (a fresh proxy: microsocks now
    // and then drops the next client after one whose target hung up at once).
    Microsocks fresh;
    ASSERT_TRUE(fresh.ready);
    // Applies to the connect below, which goes to the real sshd. Its key is unknown in this test's
    // new home, so the question is asked and now answered with no.
    front_.answer_host_keys_with(false);
    auto refused = via_proxy(*sshd_, password_login(), proxy_at("socks5", fresh.port));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.message().starts_with("Connection failed: Proxy SSH handshake failed: "))
        << refused.message();
}

}  // namespace
}  // namespace quorv::ssh::connect::test
