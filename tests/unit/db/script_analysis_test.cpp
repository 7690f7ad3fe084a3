// Analysed scripts: statement texts, classes, UTF-16 positions, and the JSON forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/script_analysis.hpp"
#include "records/records.hpp"

namespace script_analysis_test {

using quorv::db::AnalyzedStatement;
using quorv::db::classify_script;
using quorv::db::Engine;
using quorv::db::Risk;
namespace risk = quorv::db::risk;

// "SELECT '" fills units 0 to 7, the accented letter unit 8, the emoji units 9 and 10 and the
// closing quote unit 11, so the first statement ends at 12. Counted in UTF-8 bytes it would end at
// 15, and an editor that counts in UTF-16 would mark the wrong text.
TEST(ScriptAnalysis, PositionsCountUtf16Units) {
    // The emoji takes two units, the accented letter one.
    const auto got = classify_script(Engine::postgres, "SELECT '\xC3\xA9\xF0\x9F\x98\x80'; SELECT 2");
    // The end is exclusive: the semicolon at 12 and the space at 13 belong to neither statement.
    const std::vector<AnalyzedStatement> expected = {
        {"SELECT '\xC3\xA9\xF0\x9F\x98\x80'", risk::Read{}, 0, 12},
        {"SELECT 2", risk::Read{}, 14, 22},
    };
    EXPECT_EQ(got, expected);
}

TEST(ScriptAnalysis, EachStatementIsRated) {
    // The leading comment stays part of its statement: 5 units up to the line break plus 18 for
    // the UPDATE give the end 23.
    const auto got =
        classify_script(Engine::mysql, "-- c\nUPDATE t SET a = 1;\nBEGIN;\n\xF0\x9F\x98\x80 DROP TABLE t");
    // Indexing below needs three elements, so a wrong size has to stop the test here.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (AnalyzedStatement{"-- c\nUPDATE t SET a = 1",
                                         risk::Danger{"UPDATE without WHERE touches every row"}, 0, 23}));
    EXPECT_EQ(got[1], (AnalyzedStatement{"BEGIN", risk::Session{}, 25, 30}));
    // The emoji is no word: the statement's first word is DROP.
    EXPECT_EQ(got[2],
              (AnalyzedStatement{"\xF0\x9F\x98\x80 DROP TABLE t", risk::Danger{"DROP TABLE"}, 32, 47}));
}

TEST(ScriptAnalysis, SqlServerRatesTheWholeBatch) {
    // A GO line cuts this script, not the semicolon. The batch takes the harsher class of its two
    // parts, TRUNCATE over SELECT, and the GO line at 27 to 29 lies in neither range.
    const auto got = classify_script(Engine::mssql, "SELECT 1; TRUNCATE TABLE t\nGO\nSELECT 2");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (AnalyzedStatement{"SELECT 1; TRUNCATE TABLE t",
                                         risk::Danger{"TRUNCATE empties the whole table"}, 0, 26}));
    EXPECT_EQ(got[1], (AnalyzedStatement{"SELECT 2", risk::Read{}, 30, 38}));
}

TEST(ScriptAnalysis, EmptyScriptHasNoStatements) {
    // Comments and bare terminators leave no entry at all, not one rated as a read.
    EXPECT_TRUE(classify_script(Engine::postgres, " -- x\n;;").empty());
}

TEST(ScriptAnalysis, JsonForms) {
    using quorv::records::to_json;
    // Only Danger carries a reason; the other forms hold the kind alone.
    struct Case {
        Risk risk;
        std::string json;
    } cases[] = {
        {risk::Read{}, R"({"kind":"read"})"},
        {risk::Session{}, R"({"kind":"session"})"},
        {risk::Write{}, R"({"kind":"write"})"},
        {risk::Danger{"DROP TABLE"}, R"({"kind":"danger","reason":"DROP TABLE"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_json(c.risk), c.json);
        auto back = quorv::records::from_json<Risk>(c.json);
        // Reading back may fail, and the next line dereferences the result.
        ASSERT_TRUE(back) << c.json;
        EXPECT_EQ(*back, c.risk);
    }
    EXPECT_EQ(
        to_json(AnalyzedStatement{"DELETE FROM t", risk::Danger{"DELETE without WHERE touches every row"}, 3,
                                  16}),
        R"({"sql":"DELETE FROM t","risk":{"kind":"danger","reason":"DELETE without WHERE touches every row"},)"
        R"("from":3,"to":16})");
}

// Each neighbouring pair is compared strictly, which fixes the whole order. A batch that takes its
// highest class depends on it.
TEST(ScriptAnalysis, ClassesAreOrderedByHarm) {
    EXPECT_LT(quorv::db::risk_level(risk::Read{}), quorv::db::risk_level(risk::Session{}));
    EXPECT_LT(quorv::db::risk_level(risk::Session{}), quorv::db::risk_level(risk::Write{}));
    EXPECT_LT(quorv::db::risk_level(risk::Write{}), quorv::db::risk_level(risk::Danger{"x"}));
    // A session change ranks just above a read but must not pass for one.
    EXPECT_TRUE(quorv::db::is_read(risk::Read{}));
    EXPECT_FALSE(quorv::db::is_read(risk::Session{}));
}

}  // namespace script_analysis_test
