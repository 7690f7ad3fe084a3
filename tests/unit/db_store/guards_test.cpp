// The statement policy, the route confirmation texts and approvals, the schema rule and the
// endpoint rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/random.hpp"
#include "db/store/endpoint.hpp"
#include "db/store/route_guard.hpp"
#include "db/store/statement_policy.hpp"
#include "sessions/route_context.hpp"

namespace quorv::db {
namespace {

// Both offsets stay 0 because the table of policy cases compares SQL text alone; the test that
// checks positions builds its AnalyzedStatement directly.
AnalyzedStatement statement(std::string sql, Risk risk) {
    return AnalyzedStatement{std::move(sql), std::move(risk), 0, 0};
}

const Risk kRead{risk::Read{}};
const Risk kSession{risk::Session{}};
const Risk kWrite{risk::Write{}};
// The reason text travels inside the risk, so comparing whole statements compares it too.
const Risk kDanger{risk::Danger{"It deletes every row"}};

TEST(StatementPolicy, DecidesByTheConnectionsFlagsAndTheConfirmation) {
    // The ä is the 58th character and takes two bytes, so the first 60 characters fill 61 bytes:
    // 57 ASCII, 2 for the ä and 2 for "xx". That is why the expected refusal uses substr(0, 61); a
    // cut at 60 bytes would lose one x and fail.
    const std::string long_sql =
        "UPDATE accounts SET balance = balance + 1 WHERE owner = 'ä" + std::string(40, 'x') + "'";
    struct Case {
        const char* name;
        bool read_only;
        bool production;
        bool confirmed;
        std::vector<AnalyzedStatement> statements;
        std::string refusal;               // empty: none
        std::vector<std::string> confirm;  // the SQL of the statements to confirm
    };
    // In the first case SELECT passes, DELETE is the first statement that is not a read, and the
    // later UPDATE goes unmentioned. The ellipsis is expected even after SQL far shorter than 60
    // characters. In the production case the DROP and the UPDATE come back in script order with
    // the SELECT between them left out.
    const std::vector<Case> cases = {
        {"read-only stops the first write, quoting it with the ellipsis",
         true,
         false,
         false,
         {statement("SELECT 1", kRead), statement("DELETE FROM t", kDanger), statement("UPDATE u", kWrite)},
         "This connection is read-only, so \"DELETE FROM t\xE2\x80\xA6\" was not run",
         {}},
        {"read-only is not lifted by confirmation",
         true,
         false,
         true,
         {statement("INSERT INTO t", kWrite)},
         "This connection is read-only, so \"INSERT INTO t\xE2\x80\xA6\" was not run",
         {}},
        {"read-only cuts at 60 characters, not bytes",
         true,
         false,
         false,
         {statement(long_sql, kWrite)},
         "This connection is read-only, so \"" + long_sql.substr(0, 61) + "\xE2\x80\xA6\" was not run",
         {}},
        {"read-only lets reads and session statements pass",
         true,
         true,
         false,
         {statement("BEGIN", kSession), statement("SELECT 1", kRead)},
         "",
         {}},
        {"danger asks on any connection",
         false,
         false,
         false,
         {statement("UPDATE t SET a=1 WHERE id=2", kWrite), statement("DROP TABLE t", kDanger)},
         "",
         {"DROP TABLE t"}},
        {"production asks for writes too, in script order",
         false,
         true,
         false,
         {statement("DROP TABLE t", kDanger), statement("SELECT 1", kRead), statement("UPDATE t", kWrite)},
         "",
         {"DROP TABLE t", "UPDATE t"}},
        {"a write runs unasked where it is not production",
         false,
         false,
         false,
         {statement("UPDATE t", kWrite)},
         "",
         {}},
        {"confirmed runs everything", false, true, true, {statement("DROP TABLE t", kDanger)}, "", {}},
    };
    for (const Case& c : cases) {
        DbConnection connection;
        connection.readOnly = c.read_only;
        connection.production = c.production;
        auto out = check_statement_policy(connection, c.statements, c.confirmed);
        // A refusal and a list to confirm exclude each other: a refused script has no value to
        // read, so the loop moves on before dereferencing the result.
        if (!c.refusal.empty()) {
            ASSERT_FALSE(out.ok()) << c.name;
            EXPECT_EQ(out.message(), c.refusal) << c.name;
            continue;
        }
        ASSERT_TRUE(out.ok()) << c.name << ": " << out.message();
        std::vector<std::string> sql;
        for (const auto& s : *out) sql.push_back(s.sql);
        // Comparing vectors checks order as well as content, and an empty expected list means the
        // script may run without asking.
        EXPECT_EQ(sql, c.confirm) << c.name;
    }
}

TEST(StatementPolicy, StatementsToConfirmAreWholeCopies) {
    DbConnection connection;
    // The offsets 7 and 19 span the 12 bytes of the SQL and differ from the helper's zeros, so a
    // policy that rebuilt the statement from its text would fail the comparison below.
    const AnalyzedStatement drop{"DROP TABLE t", kDanger, 7, 19};
    auto out = check_statement_policy(connection, {statement("SELECT 1", kRead), drop}, false);
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out->size(), 1u);
    EXPECT_EQ(out->front(), drop);
}

// The kind is left at its default, which the last RouteGuard test relies on being SSH. The host is
// the one varying part, so two calls with different hosts give sessions that differ in nothing
// else.
sessions::SessionConfig ssh_session(std::string host) {
    sessions::SessionConfig s;
    s.id = "s1";
    s.name = "Bastion";
    s.host = std::move(host);
    s.port = 22;
    s.username = "alice";
    return s;
}

// The route names session "s1", the id that ssh_session() gives. Neither a route context nor an
// approval is set, so the connection starts out unconfirmed and unsigned.
DbConnection routed(std::string id) {
    DbConnection c;
    c.id = std::move(id);
    c.name = "Orders";
    c.route = sessions::Route{sessions::Route::Session{"s1"}};
    c.passwordRef = sessions::SecretRef{"passbolt", "entry-1", std::nullopt, {}, false, false};
    return c;
}

// An edit that changes the byte count of either text, or its leading code, fails here.
TEST(RouteGuard, TheTwoTextsAreFixed) {
    EXPECT_EQ(kRouteUnconfirmed.size(), 128u);
    EXPECT_EQ(kRouteChanged.size(), 163u);
    EXPECT_TRUE(kRouteUnconfirmed.starts_with("DB_ROUTE_UNCONFIRMED: "));
    EXPECT_TRUE(kRouteChanged.starts_with("DB_ROUTE_CHANGED: "));
}

TEST(RouteGuard, OnlyASessionRouteWithAReferenceIsConfirmed) {
    DbConnection c = routed("c1");
    EXPECT_TRUE(needs_route_confirmation(c));
    c.passwordRef.reset();
    EXPECT_FALSE(needs_route_confirmation(c));
    // Starting afresh brings back the password reference, so the two refusals that follow can come
    // from the route alone.
    c = routed("c1");
    c.route = sessions::Route{sessions::Route::Live{"tab"}};
    EXPECT_FALSE(needs_route_confirmation(c));
    // A default Route is the direct one, which passes through no session.
    c.route = sessions::Route{};
    EXPECT_FALSE(needs_route_confirmation(c));
}

TEST(RouteGuard, TheEditorsContextMustBeTheSessionsContextByteForByte) {
    const sessions::SessionConfig session = ssh_session("db.example.test");
    const std::string context = sessions::session_route_context(session);
    DbConnection c = routed("c1");
    EXPECT_EQ(route_unconfirmed_error(c, session), std::string(kRouteUnconfirmed));
    c.routeContext = context;
    EXPECT_EQ(route_unconfirmed_error(c, session), std::nullopt);
    // One trailing space is enough to lose the confirmation: the context is compared as it stands,
    // without trimming.
    c.routeContext = context + " ";
    EXPECT_EQ(route_unconfirmed_error(c, session), std::string(kRouteUnconfirmed));
    EXPECT_EQ(route_unconfirmed_error(routed("c1"), ssh_session("other.example.test")),
              std::string(kRouteUnconfirmed));
}

// One approval is signed and accepted once, then tried again with a single input changed at a
// time: session host, key, signer, secret entry, connection id. Because the rest stays equal, a
// failing line points to the input that the check no longer covers.
TEST(RouteGuard, AnApprovalHoldsOnlyForItsKeySignerSlotAndContext) {
    const crypto::SecretBytes key = crypto::SecretBytes::copy_of(crypto::random_bytes(32));
    const crypto::SecretBytes other_key = crypto::SecretBytes::copy_of(crypto::random_bytes(32));
    const std::optional<std::string> signer = std::string("user-1");
    const sessions::SessionConfig session = ssh_session("db.example.test");
    DbConnection c = routed("c1");
    c.routeApproval = sign_db_route_approval(key, *signer, c.id, *c.passwordRef, session);
    // The signer's id stands in clear text before the first tab: six characters and the tab make
    // the seven compared here.
    EXPECT_EQ(c.routeApproval->substr(0, 7), "user-1\t");
    EXPECT_EQ(route_changed_error(&key, signer, c, *c.passwordRef, session), std::nullopt);

    const std::string changed(kRouteChanged);
    EXPECT_EQ(route_changed_error(&key, signer, c, *c.passwordRef, ssh_session("db2.example.test")), changed);
    EXPECT_EQ(route_changed_error(&other_key, signer, c, *c.passwordRef, session), changed);
    EXPECT_EQ(route_changed_error(&key, std::string("user-2"), c, *c.passwordRef, session), changed);
    // A null key and, on the next check, an absent signer give the same refusal as a wrong one, so
    // a caller without either needs no separate branch.
    EXPECT_EQ(route_changed_error(nullptr, signer, c, *c.passwordRef, session), changed);
    EXPECT_EQ(route_changed_error(&key, std::nullopt, c, *c.passwordRef, session), changed);
    sessions::SecretRef other_entry = *c.passwordRef;
    other_entry.entry_id = "entry-2";
    EXPECT_EQ(route_changed_error(&key, signer, c, other_entry, session), changed);
    // The copy keeps the approval and the secret reference and changes the id, which shows that an
    // approval cannot be carried over to another connection.
    DbConnection moved = c;
    moved.id = "c2";
    EXPECT_EQ(route_changed_error(&key, signer, moved, *moved.passwordRef, session), changed);
    DbConnection unsigned_one = routed("c1");
    EXPECT_EQ(route_changed_error(&key, signer, unsigned_one, *unsigned_one.passwordRef, session), changed);
    // The slot joins the connection id, the provider and the entry id with tabs, which is why
    // changing the id or the entry above invalidates the approval.
    EXPECT_EQ(route_slot_key("c1", *c.passwordRef), "db:c1\tpassbolt\tentry-1");
}

TEST(RouteGuard, OnlyAnSshSessionCanBeGoneThrough) {
    sessions::SessionConfig s = ssh_session("h");
    EXPECT_EQ(not_ssh_session_error(s), std::nullopt);
    s.kind = sessions::SessionKind::rdp;
    // The message quotes the session's name, not its host "h".
    EXPECT_EQ(not_ssh_session_error(s),
              "'Bastion' is not an SSH session, so nothing can go through it. Choose an SSH session to go "
              "through.");
}

// SQLite drops even a given schema. MySQL falls back to the third argument when none is given,
// while PostgreSQL leaves the schema unset; for MariaDB and SQL Server a given schema wins over
// that argument.
TEST(EffectiveSchema, FollowsTheEngine) {
    const std::optional<std::string> given = std::string("sales");
    EXPECT_EQ(effective_schema(Engine::sqlite, given, "main"), std::nullopt);
    EXPECT_EQ(effective_schema(Engine::mysql, std::nullopt, "shop"), "shop");
    EXPECT_EQ(effective_schema(Engine::mariadb, given, "shop"), "sales");
    EXPECT_EQ(effective_schema(Engine::postgres, std::nullopt, "shop"), std::nullopt);
    EXPECT_EQ(effective_schema(Engine::mssql, given, "shop"), "sales");
}

TEST(Endpoint, HostAndPortDefaults) {
    // Text that is blank after trimming counts as no host and gives the loopback address.
    EXPECT_EQ(endpoint_host("  \t "), "127.0.0.1");
    EXPECT_EQ(endpoint_host(" db.local\n"), "db.local");
    const std::pair<Engine, std::uint16_t> ports[] = {{Engine::postgres, 5432}, {Engine::mysql, 3306},
                                                      {Engine::mariadb, 3306},  {Engine::sqlite, 0},
                                                      {Engine::mssql, 1433},    {Engine::redis, 6379}};
    for (auto [engine, port] : ports) {
        DbConnection c;
        c.engine = engine;
        // The port of a fresh connection is 0, which stands for "use the engine's default"; SQLite
        // has none, so it stays 0.
        EXPECT_EQ(endpoint_port(c), port);
        // A port that is set wins for every engine in the table, SQLite included.
        c.port = 15432;
        EXPECT_EQ(endpoint_port(c), 15432);
    }
}

TEST(Endpoint, AFetchedPasswordReplacesTheStoredOneAndIsWiped) {
    DbConnection c;
    c.password = "stored";
    crypto::SecretBytes fetched = crypto::SecretBytes::copy_of(std::string_view("from-manager"));
    take_fetched_password(c, fetched);
    EXPECT_EQ(c.password, "from-manager");
    EXPECT_TRUE(fetched.empty());
    // An empty length alone would not show that the secret is gone, so the backing allocation is
    // read as well and must hold zeros.
    for (std::uint8_t b : fetched.allocation()) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace quorv::db
