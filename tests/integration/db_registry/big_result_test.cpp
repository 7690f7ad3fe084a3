// Big results through db_execute: a reply stays under the page's one-message limit and the row
// bound, truncated. PostgreSQL.
#include <boost/json/serialize.hpp>

#include "db/conn/reply_writer.hpp"
#include "fixture.hpp"
#include "shell/connection.hpp"
#include "support/skip_unless_ci.hpp"

namespace db_registry_test {
namespace {

class BigResults : public DbRegistryTest {
  protected:
    // db_execute of `script` with `max_rows`; the answer, or a failure when none came in time.
    test::Answer execute_capped(const std::string& id, const std::string& database, const std::string& script,
                                const std::string& max_rows) {
        auto outcome = shell->invoke(
            "db_execute", execute_args(id, database, "tab", script, false, R"(,"maxRows":)" + max_rows));
        EXPECT_TRUE(outcome.found);
        if (outcome.answer.wait_for(kGiveUp) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to " << script;
            return {};
        }
        return outcome.answer.get();
    }
    // The first result of a resolved answer.
    static json::value first_result(const test::Answer& answer) {
        EXPECT_TRUE(answer.resolved) << answer.json;
        if (!answer.resolved) return json::object{};
        const json::value done = json::parse(answer.json);
        EXPECT_TRUE(done.at("error").is_null()) << answer.json.substr(0, 2000);
        return done.at("results").at(0);
    }
};

class PostgresBigResults : public BigResults {
  protected:
    void SetUp() override {
        if (auto reason = testpeers::postgres_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
        connect("pg", pg_record("pg", Peers::postgres().port()));
    }
    void TearDown() override {
        ok("db_disconnect", R"({"id":"pg"})");
        BigResults::TearDown();
    }
};

TEST_F(PostgresBigResults, AReplyPastTheByteCapIsTruncatedUnderThePagesMessageLimit) {
    const test::Answer answer = execute_capped(
        "pg", "postgres", "SELECT g, repeat('x', 1000) FROM generate_series(1, 20000) g", "100000");
    EXPECT_LT(answer.json.size(), shell::SendLimits::kPageMessageBytes);
    EXPECT_LE(answer.json.size(), db::kExecuteReplyBytes + 4096);
    const json::value result = first_result(answer);
    const auto& rows = result.at("rows").as_array();
    EXPECT_GT(rows.size(), 10000u);
    ASSERT_LT(rows.size(), 20000u);
    EXPECT_EQ(rows.back().at(0), json::value(std::to_string(rows.size())));
    EXPECT_EQ(result.at("truncated"), json::value(true));
    EXPECT_EQ(first_cell(execute("pg", "postgres", "tab", "SELECT 2")), "2");
}

TEST_F(PostgresBigResults, ARowCapAboveTheBoundIsHeldToIt) {
    const json::value result = first_result(
        execute_capped("pg", "postgres", "SELECT 1 FROM generate_series(1, 1000001)", "5000000"));
    EXPECT_EQ(result.at("rows").as_array().size(), db::kMaxExecuteRows);
    EXPECT_EQ(result.at("truncated"), json::value(true));
}

}  // namespace
}  // namespace db_registry_test
