// A server restarted under open sessions: each session's next statement runs on a fresh
// connection instead of failing with the closed one's error, and runs once.
#include <boost/json/serialize.hpp>

#include <functional>

#include "fixture.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

class RestartCommands : public DbRegistryTest {};

TEST_F(RestartCommands, EverySessionOpenBeforeARestartRunsItsNextStatementOnAFreshConnection) {
    struct Case {
        std::string engine;
        std::string reason;  // why the peer cannot run here ("" when it can)
        std::function<std::string()> record;
        std::string database;
        std::string server_id;  // a statement that needs the session's own connection
        std::function<void()> restart;
    } cases[] = {
        {"postgres", testpeers::postgres_skip_reason(),
         [] { return pg_record("pg", Peers::postgres().port()); }, "postgres", "SELECT pg_backend_pid()",
         [] { Peers::postgres().restart(); }},
        {"mariadb", testpeers::mariadb_skip_reason(), [] { return mariadb_record("pg"); }, "qt",
         "SELECT CONNECTION_ID()", [] { Peers::mariadb().restart(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        if (!c.reason.empty()) {
            QUORV_SKIP_UNLESS_CI(c.reason);
            continue;
        }
        connect("pg", c.record());
        execute("pg", c.database, "tab", "DROP TABLE IF EXISTS runs", true);
        execute("pg", c.database, "tab", "CREATE TABLE runs (n int)", true);
        const std::vector<std::string> owners = {"tab", "other", "__meta__"};
        for (const auto& owner : owners)
            EXPECT_FALSE(first_cell(execute("pg", c.database, owner, c.server_id)).empty());
        (void)ok("db_databases", R"({"id":"pg"})");

        c.restart();

        for (std::size_t i = 0; i < owners.size(); ++i) {
            const json::value answer = execute("pg", c.database, owners[i], c.server_id);
            // Not the closed connection's "terminating connection…" or "server has gone away".
            EXPECT_EQ(json::serialize(answer.at("error")), "null") << owners[i];
            ASSERT_EQ(answer.at("results").as_array().size(), 1U) << owners[i];
            EXPECT_FALSE(first_cell(answer).empty()) << owners[i];
        }
        (void)ok("db_databases", R"({"id":"pg"})");
        // A write after the restart runs exactly once.
        execute("pg", c.database, "tab", "INSERT INTO runs VALUES (1)", true);
        EXPECT_EQ(first_cell(execute("pg", c.database, "other", "SELECT COUNT(*) FROM runs")), "1");
        ok("db_disconnect", R"({"id":"pg"})");
    }
}

}  // namespace
}  // namespace db_registry_test
