// The row model of introspection: lower-cased keys, the later of two equal keys, pairing up to the
// shorter side, the typed readers, column_strings and the server session rows.
#include <gtest/gtest.h>

#include "db/catalog/rows.hpp"

namespace quorv::db {
namespace {

// Takes query results and hand-made rows through the introspection row model: introspection_rows
// turns columns and cells into maps, the readers look one key up and convert its text, and
// server_session_rows builds whole records from such maps. Keys must be asked for in lower case,
// because that is how they are stored. A missing key and a NULL cell read alike, as no value or
// false.
IntrospectionRow catalog_row(std::initializer_list<std::pair<const std::string, Cell>> cells) {
    return IntrospectionRow(cells);
}

TEST(IntrospectionRows, KeysAreLowerCasedAndPairedUpToTheShorterSide) {
    QueryResult r;
    // Five columns meet four cells in the first row and one in the second, so the surplus columns
    // must get no key. name and NAME collide once lower-cased.
    r.columns = {{"SCHEMA_NAME", ""}, {"Größe", ""}, {"name", ""}, {"NAME", ""}, {"extra", ""}};
    r.rows = {{Cell("a"), Cell("b"), Cell("first"), Cell("second")}, {Cell("x")}};
    auto rows = introspection_rows(r);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(row_text(rows[0], "schema_name"), "a");
    EXPECT_EQ(row_text(rows[0], "größe"), "b");
    EXPECT_EQ(row_text(rows[0], "name"), "second");  // the later column wins
    // The key is counted rather than read, because row_text would give the same answer for a NULL
    // cell.
    EXPECT_EQ(rows[0].count("extra"), 0u);
    EXPECT_EQ(rows[1].size(), 1u);
    EXPECT_EQ(row_text(rows[1], "name"), std::nullopt);
}

TEST(IntrospectionRows, Readers) {
    struct Case {
        Cell value;
        bool flag;
        std::optional<std::uint32_t> u32;
        std::optional<std::int64_t> i64;
    };
    // A fraction is cut off, not rounded: 3.9 gives 3. A number outside the range gives no value
    // instead of wrapping, so 4294967296 is missing as u32 but present as i64. Flags accept true,
    // yes, t and 1 with their case ignored, and no surrounding space is trimmed.
    const Case cases[] = {
        {Cell("TRUE"), true, std::nullopt, std::nullopt},
        {Cell("Yes"), true, std::nullopt, std::nullopt},
        {Cell("t"), true, std::nullopt, std::nullopt},
        {Cell("1"), true, 1u, 1},
        {Cell(" true"), false, std::nullopt, std::nullopt},
        {Cell("on"), false, std::nullopt, std::nullopt},
        {std::nullopt, false, std::nullopt, std::nullopt},
        {Cell("12.00"), false, 12u, 12},
        {Cell("+7"), false, 7u, 7},
        {Cell("-1"), false, std::nullopt, -1},
        {Cell("-5"), false, std::nullopt, -5},
        {Cell("3.9"), false, 3u, 3},
        {Cell("4294967295"), false, 4294967295u, 4294967295},
        {Cell("4294967296"), false, std::nullopt, 4294967296},
        {Cell("9223372036854775807"), false, std::nullopt, INT64_MAX},
        {Cell("-9223372036854775808"), false, std::nullopt, INT64_MIN},
        {Cell("9223372036854775808"), false, std::nullopt, std::nullopt},
        {Cell(""), false, std::nullopt, std::nullopt},
        {Cell("+"), false, std::nullopt, std::nullopt},
        {Cell("-"), false, std::nullopt, std::nullopt},
        {Cell(".5"), false, std::nullopt, std::nullopt},
        {Cell("1e3"), false, std::nullopt, std::nullopt},
        {Cell(" 1"), false, std::nullopt, std::nullopt},
        {Cell("+-1"), false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = catalog_row({{"v", c.value}});
        const std::string what = c.value.value_or("NULL");
        EXPECT_EQ(row_flag(r, "v"), c.flag) << what;
        EXPECT_EQ(row_u32(r, "v"), c.u32) << what;
        EXPECT_EQ(row_i64(r, "v"), c.i64) << what;
    }
    const auto empty = catalog_row({});
    EXPECT_FALSE(row_flag(empty, "v"));
    EXPECT_EQ(row_u32(empty, "v"), std::nullopt);
    EXPECT_EQ(row_i64(empty, "v"), std::nullopt);
}

TEST(IntrospectionRows, ColumnStringsGivesOneEntryPerRow) {
    const std::vector<IntrospectionRow> rows{
        catalog_row({{"name", Cell("a")}}), catalog_row({{"other", Cell("b")}}),
        catalog_row({{"name", std::nullopt}}), catalog_row({{"name", Cell("")}})};
    // A missing key, a NULL and an empty text all become an empty string, so positions still match
    // the rows.
    EXPECT_EQ(column_strings(rows), (std::vector<std::string>{"a", "", "", ""}));
    EXPECT_TRUE(column_strings({}).empty());
}

TEST(IntrospectionRows, ServerSessionRows) {
    const std::vector<IntrospectionRow> rows{
        catalog_row({{"id", Cell("412")},
                     {"usr", Cell("app")},
                     {"db", Cell("shop")},
                     {"client", Cell("10.0.0.2")},
                     {"state", Cell("active")},
                     {"secs", Cell("12.75")},
                     {"query", Cell("SELECT 1")}}),
        catalog_row({{"id", Cell("+77")}, {"usr", std::nullopt}, {"secs", Cell("soon")}}),
        catalog_row({{"id", Cell("-3")}}),
        catalog_row({{"id", Cell("12.0")}}),
        catalog_row({{"usr", Cell("nobody")}}),
        catalog_row({{"id", Cell("99999999999999999999")}}),
    };
    // The 12 is listed on purpose: the row whose id is 12.0 must not match it, although row_i64
    // would read that text as 12.
    const std::int64_t own[] = {412, 77, -3, 12};
    auto sessions = server_session_rows(rows, own);
    ASSERT_EQ(sessions.size(), 6u);
    // The seconds 12.75 are cut to 12, and the id matches 412 in the list.
    EXPECT_EQ(sessions[0], (ServerSession{"412", "app", "shop", "10.0.0.2", "active", 12, "SELECT 1", true}));
    // The id keeps its text +77 although it is compared as the number 77. Seconds that are not a
    // number become no value, and the row is kept.
    EXPECT_EQ(sessions[1], (ServerSession{"+77", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, true}));
    EXPECT_TRUE(sessions[2].isSelf);
    EXPECT_FALSE(sessions[3].isSelf);  // not a whole decimal
    EXPECT_EQ(sessions[4].id, "");
    EXPECT_FALSE(sessions[4].isSelf);
    // This id does not fit in 64 bits, so it matches nothing.
    EXPECT_FALSE(sessions[5].isSelf);
    EXPECT_FALSE(server_session_rows(rows, {})[0].isSelf);
}

}  // namespace
}  // namespace quorv::db
