// A connection through a saved SSH session: the tunnel through sshd to the PostgreSQL peer (the
// host trimmed, 127.0.0.1 at the far end when nothing is left), and the route checks of a
// session route with a password-manager entry as db_connect runs them (DB_ROUTE_UNCONFIRMED from
// the editor, DB_ROUTE_CHANGED by id).
#include <boost/json/serialize.hpp>

#include "db/store/route_guard.hpp"
#include "db/store/store.hpp"
#include "fixture.hpp"
#include "sessions/catalog.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

namespace asio = boost::asio;

// This fixture saves no password manager settings, so a connect that gets as far as asking for the
// entry ends with this sentence. The tests use it as the sign that the route checks were passed.
constexpr const char* kManagersOff =
    "Passbolt: Password managers are turned off. Turn them on in Settings \xE2\x86\x92 Password managers.";

class RouteCommands : public DbRegistryTest {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        accept_host_keys();
    }
    // Returns the whole stored session, not just its id, so that a test can change a field and
    // save it again. If the creation fails, the result is a default one and the failure is already
    // recorded.
    sessions::SessionConfig ssh_session(std::string host, std::uint16_t port) {
        sessions::NewSession s;
        s.name = "Bastion";
        s.host = std::move(host);
        s.port = port;
        s.username = testpeers::kPasswordUser;
        s.kind = sessions::SessionKind::ssh;
        s.auth_method =
            sessions::AuthMethod{sessions::auth::Password{std::string(testpeers::kPassword), std::nullopt}};
        sessions::SessionConfig out;
        with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
            auto created = co_await sessions::create_session(m, std::move(s));
            EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.message());
            if (created) out = *created;
        });
        return out;
    }
    // The shared pointer outlives the lock taken here; it is null when nothing is open under the
    // id.
    std::shared_ptr<db::OpenDatabase> entry(const std::string& id) {
        return shell->runtime().block_on([&]() -> asio::awaitable<std::shared_ptr<db::OpenDatabase>> {
            auto open = co_await state->slot<db::DatabaseSlot>().state.lock();
            auto found = db::lookup_sql_database(open->open, id);
            co_return found ? *found : nullptr;
        }());
    }
    static std::string via(const sessions::SessionConfig& s) {
        return R"(,"route":{"kind":"session","sessionId":")" + s.id + R"("})";
    }
};

TEST_F(RouteCommands, ASessionRouteGoesThroughTheTunnelToTheTrimmedHost) {
    const std::uint16_t pg = Peers::postgres().port();
    const sessions::SessionConfig s = ssh_session("127.0.0.1", Peers::sshd().port());
    std::string record = pg_record("t", pg, via(s));
    // The quoted address is 11 characters long, 9 and the two quotes. The route part holds only
    // the session's id, so the match is the database's host. Two blanks replace it, which trimming
    // turns into an empty host.
    record.replace(record.find("\"127.0.0.1\""), 11, "\"  \"");
    save(record);
    const json::value detected = ok("db_connect", R"({"id":"t"})");
    EXPECT_EQ(detected.at("server").at("currentUser"), json::value("postgres"));
    auto open = entry("t");
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->tunnel);
    // The open entry holds the tunnel's near end, which the database client connects to, and not
    // the server's own address. A port other than the server's shows that the login did not go
    // there directly.
    EXPECT_EQ(open->host, "127.0.0.1");
    EXPECT_EQ(open->port, open->tunnel->local_port());
    EXPECT_NE(open->port, pg);
    open.reset();
    EXPECT_EQ(first_cell(execute("t", "postgres", "tab", "SELECT 40 + 2")), "42");
    ok("db_disconnect", R"({"id":"t"})");
}

TEST_F(RouteCommands, APasswordManagerEntryOnASessionRouteNeedsTheConfirmedRoute) {
    sessions::SessionConfig s = ssh_session("127.0.0.1", Peers::sshd().port());
    // No such entry exists, and none is needed: the connects below end before anything could be
    // fetched.
    const std::string ref = R"(,"passwordRef":{"provider":"passbolt","entry_id":"e1"})";
    const std::string record = pg_record("r", Peers::postgres().port(), via(s) + ref);
    EXPECT_EQ(connect_refused("r", record), db::kRouteUnconfirmed);
    const std::string context(
        ok("db_route_preview", R"({"sessionId":")" + s.id + R"("})").at("context").as_string());
    // The same record with the previewed context added, so the different answer is due to the
    // confirmation alone.
    const std::string confirmed =
        pg_record("r", Peers::postgres().port(), via(s) + ref + R"(,"routeContext":)" + quoted(context));
    // Past the route checks the password manager answers (it is turned off here).
    EXPECT_EQ(connect_refused("r", confirmed), kManagersOff);
    // Saved with its context, the record passes the route check by id as well, where the connect
    // sends no context.
    save(confirmed);
    EXPECT_EQ(rejected("db_connect", R"({"id":"r"})"), kManagersOff);
    // Both names usually reach the same machine, but the route was approved with the other host
    // text, so the change is enough to void the approval.
    s.host = "localhost";
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        auto updated = co_await sessions::update_session(m, s);
        EXPECT_TRUE(updated.ok()) << (updated.ok() ? "" : updated.message());
    });
    // The answer is no longer the one about the managers being off, so the route is checked before
    // the password manager is asked.
    EXPECT_EQ(rejected("db_connect", R"({"id":"r"})"), db::kRouteChanged);
    EXPECT_EQ(rejected("db_execute", execute_args("r", "postgres", "tab", "SELECT 1")), "Not connected");
}

}  // namespace
}  // namespace db_registry_test
