// The monitor's statement texts: which engines list sessions, and the stop statement of each
// engine for a statement and for a whole session, the id written with its sign.
#include <gtest/gtest.h>

#include <limits>

#include "db/monitor/monitor.hpp"

namespace quorv::db {
namespace {

// Checks the SQL text for stopping a server's statement or session and for listing its sessions,
// without a connection. kill_statement returns a Result, so each row here gives either the exact
// text or nullptr for an engine that must be refused with kNoServerSessions. session_list_query
// returns nothing for those engines.
struct KillCase {
    Engine engine;
    std::int64_t id;
    bool only_query;
    const char* statement;  // nullptr: refused
};

TEST(KillStatement, EachEngineStopsAStatementOrASession) {
    // The smallest 64-bit id has no positive counterpart in the same type, so code that negated it
    // to write the sign would overflow.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const KillCase cases[] = {
        {Engine::postgres, 412, true, "SELECT pg_cancel_backend(412)"},
        {Engine::postgres, 412, false, "SELECT pg_terminate_backend(412)"},
        {Engine::postgres, -3, false, "SELECT pg_terminate_backend(-3)"},
        {Engine::mysql, 9, true, "KILL QUERY 9"},
        {Engine::mariadb, 9, false, "KILL 9"},
        {Engine::mariadb, kMin, true, "KILL QUERY -9223372036854775808"},
        // SQL Server can only end the session.
        {Engine::mssql, 53, true, "KILL 53"},
        {Engine::mssql, 53, false, "KILL 53"},
        {Engine::sqlite, 1, true, nullptr},
        {Engine::redis, 1, false, nullptr},
    };
    for (const auto& c : cases) {
        const Result<std::string> built = kill_statement(c.engine, c.id, c.only_query);
        if (c.statement) {
            // The ASSERT ends the test before the empty result could be dereferenced below.
            ASSERT_TRUE(built) << c.statement;
            EXPECT_EQ(*built, c.statement);
        } else {
            ASSERT_FALSE(built);
            EXPECT_EQ(built.error().message, kNoServerSessions);
        }
    }
}

TEST(SessionListQuery, EveryServerEngineHasOneAndTheOthersNone) {
    for (Engine e : {Engine::postgres, Engine::mysql, Engine::mariadb, Engine::mssql}) {
        const auto query = session_list_query(e);
        ASSERT_TRUE(query);
        // These are the column names every engine's list must share. "state" and "query" are
        // searched for as bare words, so a column already called that needs no alias.
        for (const char* alias : {" AS id", " AS usr", " AS db", " AS client", "state", " AS secs", "query"})
            EXPECT_NE(query->find(alias), std::string::npos) << *query << " lacks " << alias;
    }
    // Both engines share one text, so the exact comparison below covers MySQL too.
    EXPECT_EQ(session_list_query(Engine::mysql), session_list_query(Engine::mariadb));
    EXPECT_EQ(
        *session_list_query(Engine::mariadb),
        "SELECT ID AS id, USER AS usr, DB AS db, HOST AS client, COALESCE(NULLIF(STATE, ''), COMMAND) AS "
        "state, TIME AS secs, INFO AS query FROM information_schema.PROCESSLIST ORDER BY TIME DESC");
    EXPECT_FALSE(session_list_query(Engine::sqlite));
    EXPECT_FALSE(session_list_query(Engine::redis));
}

}  // namespace
}  // namespace quorv::db
