// Connecting: the encryption options against peers with and without TLS, a refused login, and the
// sentences of the connection steps (unresolvable host, refused port, the two time limits).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <stdexcept>

#include "mssql_fixture.hpp"

namespace quorv::db::mssql::test {
namespace {

using testpeers::TdsPeerOptions;
using testpeers::TdsScriptServer;
using testpeers::TdsStall;
using testpeers::TdsTls;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class MssqlConnect : public MssqlTest {};

TEST_F(MssqlConnect, EncryptionOptionsAgainstPeersWithAndWithoutTls) {
    // A row pairs the peer's handling of TLS with the client's option. The option sent depends on
    // the client alone: 1 for prefer, 2 for disable, 3 for require. What becomes of it depends on
    // both, so prefer ends without TLS against a peer that has none and with TLS against one that
    // offers it.
    struct Case {
        TdsTls peer;
        Encryption client;
        std::uint8_t sent;  // the pre-login option the peer saw
        std::string error;  // empty: logged in
        bool tls;
    } cases[] = {
        {TdsTls::none, Encryption::prefer, 1, "", false},
        {TdsTls::none, Encryption::require, 3,
         "The server does not support encryption, which this connection requires", false},
        {TdsTls::none, Encryption::disable, 2, "", false},
        {TdsTls::offered, Encryption::prefer, 1, "", true},
        {TdsTls::offered, Encryption::require, 3, "", true},
        {TdsTls::offered, Encryption::disable, 2, "", false},
        {TdsTls::required, Encryption::prefer, 1, "", true},
        {TdsTls::required, Encryption::require, 3, "", true},
        {TdsTls::login_only, Encryption::prefer, 1, "", true},
        {TdsTls::login_only, Encryption::require, 3,
         "The server does not support encryption, which this connection requires", false},
        {TdsTls::login_only, Encryption::disable, 2, "", false},
        {TdsTls::required, Encryption::disable, 2,
         "The server requires encryption, which this connection has switched off", false},
    };
    for (const Case& c : cases) {
        // The failing line is the same for every row, so the trace names the row by its two enum
        // values.
        SCOPED_TRACE("peer " + std::to_string(static_cast<int>(c.peer)) + ", client " +
                     std::to_string(static_cast<int>(c.client)));
        auto server = TdsScriptServer::start({.tls = c.peer});
        server->on("SELECT 1", testpeers::TdsReply()
                                   .columns({{"", testpeers::tds::intn_type(4)}})
                                   .row({testpeers::tds::intn(1, 4)})
                                   .done(1));
        auto conn = connect_to(peer_settings(*server, c.client));
        if (!c.error.empty()) {
            ASSERT_FALSE(conn.ok());
            EXPECT_EQ(conn.message(), c.error);
            // For a refused row only the message is compared; sent and tls are checked just for
            // connections that logged in.
            continue;
        }
        ASSERT_TRUE(conn.ok()) << conn.message();
        // A statement after the login shows that both sides still agree on the stream. This
        // matters most for login_only, where TLS covers the login and the rest goes on in plain.
        auto results = run(**conn, "SELECT 1");
        ASSERT_TRUE(results.ok()) << results.message();
        // Values arrive as text: the 4-byte integer 1 is read as the string "1".
        EXPECT_EQ(results->front().rows, (std::vector<Row>{{std::string("1")}}));
        const auto logins = server->logins();
        ASSERT_EQ(logins.size(), 1U);
        EXPECT_EQ(logins[0].encryption, c.sent);
        EXPECT_EQ(logins[0].tls, c.tls);
        EXPECT_EQ(logins[0].app_name, "Quorv");
        EXPECT_EQ(logins[0].tds_version, 0x74000004U);
    }
}

TEST_F(MssqlConnect, TheLoginCarriesUserPasswordAndDatabase) {
    // The peer expects an empty password, so the login succeeds only if an empty one is sent as a
    // value and not taken as missing.
    auto server = TdsScriptServer::start({.password = ""});
    auto settings = peer_settings(*server);
    settings.password = "";
    settings.database = "sales";
    auto conn = connect_to(settings);
    ASSERT_TRUE(conn.ok()) << conn.message();
    const auto logins = server->logins();
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_EQ(logins[0].user, "quorv");
    EXPECT_EQ(logins[0].password, "");
    EXPECT_EQ(logins[0].database, "sales");
}

TEST_F(MssqlConnect, ARefusedLoginGivesTheServersMessage) {
    auto server = TdsScriptServer::start({.tls = TdsTls::offered});
    auto settings = peer_settings(*server);
    // The two escaped bytes are one letter in UTF-8. TDS carries the password as UTF-16, so the
    // comparison below holds only if the letter survives the conversion in both directions.
    settings.password = "wr\xc3\xb6ng";
    auto conn = connect_to(settings);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.message(), "Login failed for user 'quorv'.");
    // The peer records a login that it refuses, so its fields can still be examined.
    ASSERT_EQ(server->logins().size(), 1U);
    EXPECT_EQ(server->logins()[0].password, "wr\xc3\xb6ng");  // the obfuscation reverses
}

TEST_F(MssqlConnect, AnUnresolvableHostAndARefusedPortNameHostAndPort) {
    ConnectSettings s;
    // The top-level name invalid is reserved and never resolves.
    s.host = "no-such-host.invalid";
    s.port = 1433;
    // A generous limit, so that a slow resolver does not turn this failure into the timeout
    // sentence.
    s.dial_limit = std::chrono::seconds(60);
    auto unresolved = connect_to(s);
    ASSERT_FALSE(unresolved.ok());
    EXPECT_TRUE(
        unresolved.message().starts_with("Could not contact SQL Server at no-such-host.invalid:1433: "))
        << unresolved.message();
    // The reason after the prefix is the resolver's and differs between systems, so the test only
    // requires that there is one.
    EXPECT_GT(unresolved.message().size(),
              std::string("Could not contact SQL Server at no-such-host.invalid:1433: ").size());

    s.host = "127.0.0.1";
    // Nothing listens on this port, so the loopback interface refuses at once.
    s.port = testpeers::free_port();
    auto refused = connect_to(s);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(),
              "Could not contact SQL Server at 127.0.0.1:" + std::to_string(s.port) + ": Connection refused");
}

// A listening socket whose accept queue is full: the kernel drops further connection requests, so a
// connect neither succeeds nor fails.
class FullBacklog {
  public:
    // The port in addr starts at zero, so bind lets the kernel choose one. getsockname writes the
    // chosen port back into addr, which the fillers then connect to, so it has to run before the
    // loop.
    FullBacklog() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(addr.sin_port);
        for (int i = 0; i < 4; ++i) {  // fill the queue
            // Non-blocking, because a blocking connect would hang this constructor as soon as the
            // queue is full. With a backlog of 0 four attempts are more than the queue takes.
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // In progress: completed into the queue, or waiting behind it.
            const int started = ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            (void)started;
            // The descriptors stay open for the life of the object, so the attempts that fill the
            // queue are not withdrawn.
            fillers_.push_back(c);
        }
    }
    ~FullBacklog() {
        for (int c : fillers_) ::close(c);
        ::close(fd_);
    }
    // The object owns its descriptors; a copy would close them a second time.
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

TEST_F(MssqlConnect, AHostThatNeverAnswersTheConnectionTimesOutNamingHostAndPort) {
    // Declared first so that the full queue lasts until the attempt below has ended.
    FullBacklog silent;
    ConnectSettings s;
    s.host = "127.0.0.1";
    s.port = silent.port();
    s.dial_limit = std::chrono::milliseconds(500);  // a short limit in place of 15 s
    auto conn = connect_to(s);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.message(), "Timed out connecting to SQL Server at 127.0.0.1:" + std::to_string(s.port));
}

TEST_F(MssqlConnect, AServerThatNeverAnswersTheLoginTimesOut) {
    // The peer falls silent before the pre-login answer, at a plain login, or at a login after TLS
    // was set up. All three must end in the same sentence, so one limit covers the whole exchange.
    struct Case {
        TdsStall stall;
        TdsTls tls;
    } cases[] = {{TdsStall::prelogin, TdsTls::none},
                 {TdsStall::login, TdsTls::none},
                 {TdsStall::login, TdsTls::offered}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stall));
        auto server = TdsScriptServer::start({.tls = c.tls, .stall = c.stall});
        auto s = peer_settings(*server);
        // The peer does accept the connection, so the dial limit is not the one that ends the wait
        // here.
        s.login_limit = std::chrono::milliseconds(500);  // a short limit in place of 15 s
        auto conn = connect_to(s);
        ASSERT_FALSE(conn.ok());
        EXPECT_EQ(conn.message(), "Timed out logging in to SQL Server");
    }
}

}  // namespace
}  // namespace quorv::db::mssql::test
