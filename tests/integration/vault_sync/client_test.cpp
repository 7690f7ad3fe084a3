// The cloud database client on its own against real sqld servers: typed values both ways, batches,
// refused tokens, and which certificates it trusts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

#include "net/http_client.hpp"
#include "peers/sqld.hpp"
#include "runtime/runtime.hpp"
#include "support/skip_unless_ci.hpp"
#include "vault/errors.hpp"
#include "vault/sync/remote_database.hpp"
#include "vault/sync/turso_tls.hpp"

namespace quorv::vault::sync {
namespace {

using testpeers::FrontKind;
using testpeers::Sqld;
using testpeers::SqldFront;

// Gives an empty string when the file cannot be opened.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Tests start their own servers and drive the client's coroutines from the test thread through
// run(), which returns only when the task has finished.
class ClientTest : public ::testing::Test {
  public:
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return rt.block_on(std::move(task));
    }

  protected:
    void SetUp() override {
        const std::string why = testpeers::sqld_skip_reason();
        if (!why.empty()) QUORV_SKIP_UNLESS_CI(why);
    }

    // Opening and connecting are separate steps, and a failure in either is recorded without
    // ending the test. The caller therefore has to check for null before using the result. A
    // non-null connection does not prove that the server was reached or the token accepted: the
    // tests below get one for a refused certificate, a refused token and an address without a
    // host, and see the error at the first statement.
    std::shared_ptr<DbConnection> connect(const std::string& url, const std::string& token,
                                          RemoteOptions options = {}) {
        auto db = open_remote_database(url, token, options);
        EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.message());
        if (!db) return nullptr;
        auto conn = run((*db)->connect());
        EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
        return conn ? *conn : nullptr;
    }

    runtime::Runtime rt{2, 2};
};

// Each value goes in as a parameter and comes back as the same value, with SQLite's own type.
void expect_round_trip(ClientTest& t, DbConnection& conn) {
    struct Case {
        DbValue value;
        const char* type;
    };
    // The position in this list is the row's key, and later checks count on it: index 6 is the
    // three-byte blob, index 8 the first integer, and the caller expects 15 rows in all. Null,
    // empty text and empty blob are separate cases because they must not collapse into one
    // another. The largest int64 would lose its exact value if it passed through a double.
    const std::vector<Case> cases = {
        {DbValue{}, "null"},
        {DbValue{std::string()}, "text"},
        {DbValue{std::string("plain")}, "text"},
        {DbValue{std::string("quote ' \" back\\slash \n tab\t \u00e9\u4e2d\U0001F600")}, "text"},
        {DbValue{Blob{}}, "blob"},
        {DbValue{Blob{0x00}}, "blob"},
        {DbValue{Blob{0x00, 0xff, 0x10}}, "blob"},
        {DbValue{Blob{0xfb, 0xff, 0xbf, 0x00, 0x01}}, "blob"},
        {DbValue{std::int64_t{0}}, "integer"},
        {DbValue{std::int64_t{-1}}, "integer"},
        {DbValue{std::numeric_limits<std::int64_t>::max()}, "integer"},
        {DbValue{std::numeric_limits<std::int64_t>::min()}, "integer"},
        {DbValue{1.5}, "real"},
        {DbValue{-0.1}, "real"},
        {DbValue{1e300}, "real"},
    };
    // The DROP lets this function run twice against one server. Column x has no declared type, so
    // SQLite stores each value without converting it and typeof() reports what was really sent.
    ASSERT_TRUE(
        t.run(conn.execute_batch("DROP TABLE IF EXISTS v; CREATE TABLE v (k INTEGER PRIMARY KEY, x);")).ok());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto n = t.run(conn.execute("INSERT INTO v (k, x) VALUES (?, ?)",
                                    params(static_cast<std::int64_t>(i), cases[i].value)));
        ASSERT_TRUE(n.ok()) << i << ": " << n.message();
        // execute() gives the number of rows changed.
        EXPECT_EQ(*n, 1u);
    }
    // Ordering by k makes row i belong to case i.
    auto rows = t.run(conn.query("SELECT x, typeof(x) FROM v ORDER BY k", {}));
    ASSERT_TRUE(rows.ok()) << rows.message();
    ASSERT_EQ(rows->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ((*rows)[i].values()[0], cases[i].value) << "case " << i;
        EXPECT_EQ(std::get<std::string>((*rows)[i].values()[1]), cases[i].type) << "case " << i;
    }
    // A value read back also works as a parameter (a blob compared by bytes).
    auto found = t.run(conn.query("SELECT k FROM v WHERE x = ?", params(Blob{0x00, 0xff, 0x10})));
    ASSERT_TRUE(found.ok()) << found.message();
    ASSERT_EQ(found->size(), 1u);
    // The key is the index of that blob in the list, and the other blobs do not match.
    EXPECT_EQ(*(*found)[0].int64(0), 6);
    auto changed = t.run(conn.execute("UPDATE v SET x = NULL WHERE k >= ?", params(std::int64_t{8})));
    ASSERT_TRUE(changed.ok()) << changed.message();
    // Keys 8 to 14 are changed, which is 15 - 8 = 7 rows.
    EXPECT_EQ(*changed, cases.size() - 8);
}

TEST_F(ClientTest, EveryValueTypeRoundTripsPlainAndThroughTls) {
    auto server = Sqld::start();
    // The front is declared after the server it forwards to, so it is destroyed first.
    auto front = SqldFront::start(*server, FrontKind::tls);
    {
        SCOPED_TRACE("plain http");
        auto conn = connect(server->url(), server->make_token());
        ASSERT_TRUE(conn);
        expect_round_trip(*this, *conn);
    }
    {
        SCOPED_TRACE("https through the front, its CA given as the test root");
        auto conn = connect(front->url(), server->make_token(), {read_file(front->ca_file())});
        ASSERT_TRUE(conn);
        expect_round_trip(*this, *conn);
    }
    {
        SCOPED_TRACE("libsql:// means https");
        std::string url = front->url();
        // Swaps the five letters of "https" for "libsql" and leaves the host and port alone.
        url.replace(0, 5, "libsql");
        auto conn = connect(url, server->make_token(), {read_file(front->ca_file())});
        ASSERT_TRUE(conn);
        auto rows = run(conn->query("SELECT count(*) FROM v", {}));
        ASSERT_TRUE(rows.ok()) << rows.message();
        // Counts the rows the previous block left in the same database. Setting x to NULL there
        // removed no row, so all 15 are still present.
        EXPECT_EQ(*(*rows)[0].int64(0), 15);
    }
}

TEST_F(ClientTest, BatchRunsInOrderAndStopsAtTheFirstFailure) {
    auto server = Sqld::start();
    auto conn = connect(server->url(), server->make_token());
    ASSERT_TRUE(conn);
    // A ";" inside a literal and inside a trigger body does not end a statement.
    ASSERT_TRUE(
        run(conn->execute_batch(
                "CREATE TABLE t (a TEXT UNIQUE);\n"
                "CREATE TABLE log (a TEXT);\n"
                "CREATE TRIGGER t_log AFTER INSERT ON t BEGIN INSERT INTO log VALUES (new.a || ';'); END;\n"
                "INSERT INTO t VALUES ('one;two');  "))
            .ok());
    // The trigger appended ";" to the inserted 'one;two', so "one;two;" shows that neither quoted
    // semicolon split a statement.
    auto log = run(conn->query("SELECT a FROM log", {}));
    ASSERT_TRUE(log.ok()) << log.message();
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ(*(*log)[0].text(0), "one;two;");

    // The second insert repeats the value stored by the first batch and breaks the UNIQUE rule,
    // which leaves the third statement unreached.
    Status failed = run(conn->execute_batch(
        "INSERT INTO t VALUES ('a'); INSERT INTO t VALUES ('one;two'); INSERT INTO t VALUES ('after')"));
    ASSERT_FALSE(failed.ok());
    // rfind with position 0 finds the text only at the very start, so this is a prefix check.
    EXPECT_EQ(failed.message().rfind("Sync error: Hrana: `stream error: `", 0), 0u) << failed.message();
    EXPECT_NE(failed.message().find("UNIQUE"), std::string::npos) << failed.message();
    // The same connection still answers after the failed batch. The batch is not undone as a
    // whole: what ran before the failure stays in the table.
    auto rows = run(conn->query("SELECT a FROM t ORDER BY a", {}));
    ASSERT_TRUE(rows.ok()) << rows.message();
    ASSERT_EQ(rows->size(), 2u);  // 'a' ran, 'after' did not
    EXPECT_EQ(*(*rows)[0].text(0), "a");
    EXPECT_EQ(*(*rows)[1].text(0), "one;two");

    auto bad = run(conn->query("SELECT * FROM missing_table", {}));
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.message().find("missing_table"), std::string::npos) << bad.message();
}

TEST_F(ClientTest, RefusedTokensGiveTheFriendlyText) {
    // Token checking is switched on here; the tests that pass a bare "t" start the server without
    // it.
    auto server = Sqld::start({.jwt_auth = true});
    auto front = SqldFront::start(*server, FrontKind::tls);
    const RemoteOptions with_test_root{read_file(front->ca_file())};
    for (const std::string& url : {server->url(), front->url()}) {
        SCOPED_TRACE(url);
        {
            // A good token on the same address comes first, so the refusals that follow are down
            // to the token and not to the transport.
            auto conn = connect(url, server->make_token(), with_test_root);
            ASSERT_TRUE(conn);
            auto rows = run(conn->query("SELECT 1", {}));
            ASSERT_TRUE(rows.ok()) << rows.message();
        }
        for (const std::string& token :
             {server->foreign_token(), server->make_token(true), std::string("garbage")}) {
            auto conn = connect(url, token, with_test_root);
            // Connecting succeeds even with a bad token; the refusal arrives with the first query.
            ASSERT_TRUE(conn);
            auto rows = run(conn->query("SELECT 1", {}));
            ASSERT_FALSE(rows.ok());
            const std::string& text = rows.message();
            EXPECT_EQ(text.rfind("Sync error: Hrana: `api error: `{", 0), 0u) << text;
            EXPECT_EQ(text.find(token), std::string::npos) << "the token is never part of an error";
            // friendly_sync_error() is given the message without its "Sync error: " prefix, so
            // that is cut off first.
            const std::string shown =
                errors::friendly_sync_error(text.substr(std::string("Sync error: ").size()));
            EXPECT_EQ(shown.rfind("Unauthorized", 0), 0u) << shown;
            EXPECT_NE(shown.find("(the sync token is no longer accepted"), std::string::npos) << shown;
        }
    }
}

TEST_F(ClientTest, OnlyTheCompiledInRootsAndTheTestRootAreTrusted) {
    auto server = Sqld::start();
    auto trusted = SqldFront::start(*server, FrontKind::tls);
    auto foreign = SqldFront::start(*server, FrontKind::foreign_tls);
    const RemoteOptions with_test_root{read_file(trusted->ca_file())};

    auto good = connect(trusted->url(), "t", with_test_root);
    ASSERT_TRUE(good);
    EXPECT_TRUE(run(good->query("SELECT 1", {})).ok());
    EXPECT_TRUE(run(good->query("SELECT 2", {})).ok());
    // One connection kept for both statements, TLS 1.2 or later, and no ALPN offered although
    // the server would take h2.
    const auto handshakes = trusted->handshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_TRUE(handshakes[0] == "TLSv1.3 alpn=None" || handshakes[0] == "TLSv1.2 alpn=None")
        << handshakes[0];

    // Same options, but this front's certificate does not lead to the given root. The connection
    // object is still made, since the certificate is first judged when the query runs.
    auto refused = connect(foreign->url(), "t", with_test_root);
    ASSERT_TRUE(refused);
    auto rows = run(refused->query("SELECT 1", {}));
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.message().rfind("Sync error: Hrana: `http error: `", 0), 0u) << rows.message();
    EXPECT_NE(rows.message().find("certificate"), std::string::npos) << rows.message();

    // A plain-http address to a TLS port gets no TLS (and so no answer that parses).
    std::string plain = trusted->url();
    // Replaces "https" with "HTTP", which also shows that the scheme is matched without regard to
    // letter case.
    plain.replace(0, 5, "HTTP");
    auto no_tls = connect(plain, "t", with_test_root);
    ASSERT_TRUE(no_tls);
    EXPECT_FALSE(run(no_tls->query("SELECT 1", {})).ok());
}

// The system's certificate store is made to trust the test CA: in a private mount namespace a
// folder holding only that CA (as the bundle file and as a hashed entry) covers /etc/ssl/certs,
// and OpenSSL's own variables name it too. There a client on the system's roots (the control)
// accepts the front, and ours refuses it. The probe below runs inside that namespace.
TEST_F(ClientTest, ARootTrustedOnlyByTheSystemStoreIsRefused) {
    if (::geteuid() != 0) QUORV_SKIP_UNLESS_CI("needs root (a private mount namespace)");
    // Being root is not enough everywhere, for example in a container without the right to mount,
    // so a harmless trial run decides.
    if (testpeers::run({"unshare", "--mount", "true"}).status != 0)
        QUORV_SKIP_UNLESS_CI("no private mount namespace can be made here");
    auto server = Sqld::start();
    auto front = SqldFront::start(*server, FrontKind::tls);
    // The folder must last until the probe has ended, because it is mounted there and named in the
    // probe's environment.
    testpeers::TempDir store("quorv-system-store");
    std::filesystem::copy_file(front->ca_file(), store.path() / "ca-certificates.crt");
    std::filesystem::copy_file(front->ca_file(), store.path() / "test-ca.pem");
    // OpenSSL looks up certificates in a folder by file names made from a hash of the subject;
    // this command creates those names.
    auto rehash = testpeers::run({"openssl", "rehash", store.path().string()});
    ASSERT_EQ(rehash.status, 0) << rehash.output;
    // Resolved here, in the test process, because /proc/self inside the shell would name the
    // shell.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // With sh -c the first argument after the script becomes $0, here the folder, and the next
    // becomes $1, this test binary, so neither path is pasted into the script text. Private
    // propagation keeps the mount from spreading outside the namespace. The exec replaces the
    // shell, so the status returned is that of the test run.
    auto probe =
        testpeers::run({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                        "mount --bind \"$0\" /etc/ssl/certs && exec \"$1\" --gtest_filter=SystemStoreProbe.*",
                        store.path().string(), self},
                       {{"QUORV_PROBE_URL", front->url()},
                        {"SSL_CERT_FILE", (store.path() / "ca-certificates.crt").string()},
                        {"SSL_CERT_DIR", store.path().string()}});
    EXPECT_EQ(probe.status, 0) << probe.output;
    // The exit status alone would not do: a skipped probe also ends with 0, but then reports 0
    // passed tests.
    EXPECT_NE(probe.output.find("[  PASSED  ] 1 test"), std::string::npos) << probe.output;
}

TEST(SystemStoreProbe, RefusedWhereTheSystemTrustsIt) {
    const char* url = std::getenv("QUORV_PROBE_URL");
    // In an ordinary run of the whole binary the variable is not set and the probe skips itself.
    if (url == nullptr)
        GTEST_SKIP() << "runs only inside ClientTest.ARootTrustedOnlyByTheSystemStoreIsRefused";
    // The control must succeed first. Without it, the refusal below could come from a certificate
    // store that was never set up properly.
    auto control = net::HttpClient().get(url);
    ASSERT_TRUE(control.ok()) << "the system store does not trust the test CA: " << control.message();

    runtime::Runtime rt{1, 1};
    // No options are passed, so no test root is added and only the built-in roots can vouch for
    // the front.
    auto db = open_remote_database(url, "t");
    ASSERT_TRUE(db.ok()) << db.message();
    auto conn = rt.block_on((*db)->connect());
    ASSERT_TRUE(conn.ok()) << conn.message();
    auto rows = rt.block_on((*conn)->query("SELECT 1", {}));
    ASSERT_FALSE(rows.ok());
    EXPECT_NE(rows.message().find("certificate"), std::string::npos) << rows.message();
}

TEST_F(ClientTest, AddressesWithoutHostFailAtTheFirstStatementNotAtOpening) {
    // Covers a missing host, a port without a host, empty IPv6 brackets and an empty address; all
    // four give the same text.
    for (const char* url : {"https://", "libsql://:8080", "http://[]:80/x", ""}) {
        auto conn = connect(url, "t");
        ASSERT_TRUE(conn) << url;
        auto rows = run(conn->query("SELECT 1", {}));
        ASSERT_FALSE(rows.ok()) << url;
        EXPECT_EQ(rows.message(), "Sync error: Hrana: `http error: `URL has no host``") << url;
    }
    // A root certificate that cannot be read fails earlier than a bad address does: already at
    // opening, before any connection is tried.
    auto broken =
        open_remote_database("https://example.invalid", "t", {"-----BEGIN CERTIFICATE-----\nAAAA\n"});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.message().rfind("Sync error: TLS setup failed: ", 0), 0u) << broken.message();
}

TEST(RemoteEndpoint, SchemesAndServerNames) {
    struct Case {
        const char* url;
        bool plain;
        const char* host;
        const char* pipeline;
    };
    // Only http, in any letter case, is plain; the other schemes and an address without one become
    // https. IPv6 brackets are dropped from the host but kept in the pipeline address. In the last
    // case the user info, query and fragment disappear while the base path stays, and its trailing
    // slash is not doubled: "/base/" becomes "/base/v2/pipeline".
    const Case cases[] = {
        {"libsql://db-org.turso.io", false, "db-org.turso.io", "https://db-org.turso.io/v2/pipeline"},
        {"db-org.turso.io", false, "db-org.turso.io", "https://db-org.turso.io/v2/pipeline"},
        {"https://h:8443/", false, "h", "https://h:8443/v2/pipeline"},
        {"wss://h", false, "h", "https://h/v2/pipeline"},
        {"http://127.0.0.1:8080", true, "127.0.0.1", "http://127.0.0.1:8080/v2/pipeline"},
        {"HtTp://h", true, "h", "http://h/v2/pipeline"},
        {"libsql://[::1]:9000", false, "::1", "https://[::1]:9000/v2/pipeline"},
        {"https://user:pw@h/base/?q#f", false, "h", "https://h/base/v2/pipeline"},
    };
    for (const Case& c : cases) {
        auto e = remote_endpoint(c.url);
        ASSERT_TRUE(e.ok()) << c.url;
        EXPECT_EQ(e->plain, c.plain) << c.url;
        EXPECT_EQ(e->host, c.host) << c.url;
        EXPECT_EQ(e->pipeline, c.pipeline) << c.url;
    }
}

}  // namespace
}  // namespace quorv::vault::sync
