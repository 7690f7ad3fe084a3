// Replies of the cloud database read into rows and errors: well-formed ones into exact values,
// every malformed one into the client's own error (never a crash or a wrong value).
#include <gtest/gtest.h>

#include <limits>

#include "vault/errors.hpp"
#include "vault/sync/hrana.hpp"

namespace quorv::vault::sync {
namespace {

// Wraps `rows` in a full reply: an execute result followed by the result of the close. `extra`
// lands right behind the rows inside the result object, so it must be empty or begin with a comma.
std::string execute_reply(const std::string& rows, const std::string& extra = "") {
    return R"({"baton":null,"base_url":null,"results":[{"type":"ok","response":{"type":"execute","result":{"cols":[],"rows":)" +
           rows + extra + R"(}}},{"type":"ok","response":{"type":"close"}}]})";
}

TEST(HranaReply, ValuesOfEveryType) {
    // Integers travel as strings, which lets the smallest 64-bit value through without rounding.
    // Floats are JSON numbers, and the 3 must come out as the double 3.0, since the declared type
    // decides and not the spelling. The blob text has no base64 padding and is accepted.
    auto reply = read_execute_reply(execute_reply(
        R"([[{"type":"null"},{"type":"integer","value":"-9223372036854775808"},{"type":"float","value":2.5},)"
        R"({"type":"float","value":3},{"type":"text","value":"x\u00e9"},{"type":"blob","base64":"AAEC/w"},)"
        R"({"type":"blob","base64":""}]])",
        R"(,"affected_row_count":7)"));
    // Stops the test on an error, because the lines below read the reply through ->.
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(reply->affected, 7u);
    ASSERT_EQ(reply->rows.size(), 1u);
    const std::vector<DbValue> want = {DbValue{},
                                       DbValue{std::numeric_limits<std::int64_t>::min()},
                                       DbValue{2.5},
                                       DbValue{3.0},
                                       DbValue{std::string("x\u00e9")},
                                       DbValue{Blob{0, 1, 2, 0xff}},
                                       DbValue{Blob{}}};
    EXPECT_EQ(reply->rows[0].values(), want);
}

TEST(HranaReply, MalformedRepliesAreErrors) {
    // Two messages are nested here and each opens a backtick, which is why the comparison below
    // adds two closing ones.
    const std::string prefix = "Sync error: Hrana: `stream error: `unexpected reply from the server: ";
    struct Case {
        std::string body;
        std::string error;  // the text after the prefix, without the closing "``"
    };
    // The bodies go from the outside in: the text, the results list, a result, its rows, one
    // value, and last the row count. 9223372036854775808 is one more than a signed 64-bit integer
    // holds, and an integer sent as the bare number 12 is refused because the string form is
    // required. "A" carries 6 bits, less than a byte, and "AA-_" uses the URL alphabet of base64
    // instead of the standard one. The count 18446744073709551615 is 2^64 - 1 and is refused
    // although an unsigned 64-bit integer could hold it.
    const std::vector<Case> cases = {
        {"", "not JSON"},
        {"{", "not JSON"},
        {"[]", "not an object"},
        {R"({"results":[]})", "no results"},
        {R"({"results":{}})", "no results"},
        {R"({"results":[1]})", "a result is not an object"},
        {R"({"results":[{"type":"maybe"}]})", "unknown result type"},
        {R"({"results":[{"type":"ok","response":{"type":"batch","result":{}}}]})", "wrong response type"},
        {R"({"results":[{"type":"ok","response":{"type":"execute"}}]})", "no result"},
        {execute_reply(R"([{"type":"null"}])"), "a row is not an array"},
        {execute_reply(R"([[1]])"), "a value is not an object"},
        {execute_reply(R"([[{"type":"integer","value":"12x"}]])"), "integer value"},
        {execute_reply(R"([[{"type":"integer","value":"9223372036854775808"}]])"), "integer value"},
        {execute_reply(R"([[{"type":"integer","value":""}]])"), "integer value"},
        {execute_reply(R"([[{"type":"integer","value":12}]])"), "integer value"},
        {execute_reply(R"([[{"type":"float","value":"1.5"}]])"), "float value"},
        {execute_reply(R"([[{"type":"text"}]])"), "text value"},
        {execute_reply(R"([[{"type":"blob","base64":"A"}]])"), "blob value"},
        {execute_reply(R"([[{"type":"blob","base64":"AA-_"}]])"), "blob value"},
        {execute_reply(R"([[{"type":"date","value":"x"}]])"), "unknown value type"},
        // A count that is no whole number the client can hold (the reader used to throw).
        {execute_reply("[]", R"(,"affected_row_count":0.064)"), "affected row count"},
        {execute_reply("[]", R"(,"affected_row_count":1e300)"), "affected row count"},
        {execute_reply("[]", R"(,"affected_row_count":18446744073709551615)"), "affected row count"},
    };
    for (const Case& c : cases) {
        auto reply = read_execute_reply(c.body);
        ASSERT_FALSE(reply.ok()) << c.body;
        EXPECT_EQ(reply.message(), prefix + c.error + "``") << c.body;
    }
}

TEST(HranaReply, ServerErrorsKeepTheirMessage) {
    auto failed = read_execute_reply(
        R"({"results":[{"type":"error","error":{"message":"SQLite error: no such table: vault_meta","code":"SQLITE_UNKNOWN"}}]})");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(),
              "Sync error: Hrana: `stream error: `SQLite error: no such table: vault_meta``");
    // The reply's code says just SQLITE_UNKNOWN, so the missing table has to be recognised from
    // the message text.
    EXPECT_TRUE(errors::is(failed.error(), errors::Code::missing_table));

    auto other = read_execute_reply(
        R"({"results":[{"type":"error","error":{"message":"UNIQUE constraint failed"}}]})");
    ASSERT_FALSE(other.ok());
    // Another server error must not pass for a missing table, even when the reply has no code at
    // all.
    EXPECT_FALSE(errors::is(other.error(), errors::Code::missing_table));

    // step_errors runs parallel to the steps. One entry that is not null fails the whole batch,
    // although the first step has a result, and its message becomes the error.
    Status batch = read_batch_reply(
        R"({"results":[{"type":"ok","response":{"type":"batch","result":{"step_results":[{},null,null],)"
        R"("step_errors":[null,{"message":"boom"},null]}}}]})");
    ASSERT_FALSE(batch.ok());
    EXPECT_EQ(batch.message(), "Sync error: Hrana: `stream error: `boom``");
    // A list of nulls means that no step failed, and step_results may be absent.
    EXPECT_TRUE(
        read_batch_reply(
            R"({"results":[{"type":"ok","response":{"type":"batch","result":{"step_errors":[null]}}}]})")
            .ok());
}

TEST(HranaReply, RequestsCarryTypedValues) {
    // The last argument ends up as want_rows, and a close request is added behind the statement.
    // The body is compared as exact text, so 0.5 has to appear as 5E-1. The blob is sent with
    // padding, although replies may leave it out.
    const std::string body = execute_request(
        "SELECT ?", params(DbValue{}, std::int64_t{-5}, 0.5, std::string("t"), Blob{0xff}), true);
    EXPECT_EQ(
        body,
        R"({"baton":null,"requests":[{"type":"execute","stmt":{"sql":"SELECT ?","args":[{"type":"null"},)"
        R"({"type":"integer","value":"-5"},{"type":"float","value":5E-1},{"type":"text","value":"t"},)"
        R"({"type":"blob","base64":"/w=="}],"want_rows":true}},{"type":"close"}]})");
}

TEST(SplitStatements, CompleteStatementsOnly) {
    struct Case {
        std::string sql;
        std::vector<std::string> want;
    };
    // A statement keeps its semicolon, a last one without it still counts, and empty ones are
    // dropped. Semicolons inside quotes, inside a trigger's BEGIN ... END and inside a comment do
    // not split, so the trigger with two SELECTs stays one statement. A comment goes with the
    // statement that follows it.
    const std::vector<Case> cases = {
        {"", {}},
        {" ; ;\n", {}},
        {"SELECT 1", {"SELECT 1"}},
        {"SELECT 1; SELECT 2;", {"SELECT 1;", "SELECT 2;"}},
        {"INSERT INTO t VALUES ('a;b'); SELECT \";\"", {"INSERT INTO t VALUES ('a;b');", "SELECT \";\""}},
        {"CREATE TRIGGER x AFTER INSERT ON t BEGIN SELECT 1; SELECT 2; END; SELECT 3",
         {"CREATE TRIGGER x AFTER INSERT ON t BEGIN SELECT 1; SELECT 2; END;", "SELECT 3"}},
        {"SELECT 1; -- note; more\nSELECT 2;", {"SELECT 1;", "-- note; more\nSELECT 2;"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_statements(c.sql), c.want) << c.sql;
}

}  // namespace
}  // namespace quorv::vault::sync
