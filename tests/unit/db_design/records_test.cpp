// The JSON form of table designs: every field written in order, every field optional on reading.
#include <gtest/gtest.h>

#include <string>

#include "db/design/edit_preview.hpp"
#include "db/design/model.hpp"
#include "records/records.hpp"

namespace design_records_test {

using namespace quorv;
using db::ColumnDef;
using db::TableDesign;

// Reads designs from JSON text and writes them back, comparing the output literally, so key names
// and their order are pinned. from_json returns a result that holds either the record or an error
// message, and fields left out of the input keep their defaults. Both objects and positional
// arrays are accepted as input.
TEST(DesignRecords, EmptyObjectIsAnEmptyDesign) {
    auto d = records::from_json<TableDesign>("{}");
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(*d, TableDesign{});
    EXPECT_EQ(
        records::to_json(*d),
        R"({"schema":null,"originalName":null,"name":"","columns":[],"primaryKey":[],"primaryKeyName":null,)"
        R"("indexes":[],"foreignKeys":[],"checks":[],"triggers":[],"comment":null,)"
        R"("options":{"engine":null,"charset":null,"collation":null,"autoIncrement":null}})");
}

TEST(DesignRecords, ColumnWithOnlyANameIsWrittenWithAllSixteenKeys) {
    // Neither type nor nullable is a key of ColumnDef, so both are skipped without error: dataType
    // stays blank and notNull stays false.
    auto c = records::from_json<ColumnDef>(R"({"name":"id","type":"int","nullable":true})");
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(
        records::to_json(*c),
        R"({"original":null,"name":"id","dataType":"","length":null,"scale":null,"notNull":false,)"
        R"("default":null,"autoIncrement":false,"identityAlways":false,"comment":null,"collation":null,"unsigned":false,)"
        R"("onUpdate":null,"generated":null,"generatedStored":false,"defaultConstraint":null})");
    auto keyed = records::from_json<ColumnDef>(R"({"default":"0","unsigned":true})");
    ASSERT_TRUE(keyed.ok());
    // default and unsigned are C++ keywords, hence the underscore on the members; the JSON keys go
    // without it.
    EXPECT_EQ(keyed->default_, "0");
    EXPECT_TRUE(keyed->unsigned_);
}

// Leaving options or columns out is fine, but null is refused, since neither is an optional.
// Length stops at 4294967295, so 4294967296 is one too many.
TEST(DesignRecords, Refusals) {
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {R"({"options":null})", "invalid type: null, expected struct TableOptions"},
        {R"({"columns":null})", "invalid type: null"},
        {R"({"columns":[{"length":-1}]})", "invalid value: integer `-1`, expected u32"},
        {R"({"columns":[{"length":4294967296}]})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"name":7})", "invalid type: integer `7`, expected a string"},
        {R"({"columns":[{"notNull":"yes"}]})", "invalid type: string \"yes\", expected a boolean"},
    };
    for (const Case& c : cases) {
        auto d = records::from_json<TableDesign>(c.json);
        ASSERT_FALSE(d.ok()) << c.json;
        // The reason is searched for within the message, which may hold more text around it.
        EXPECT_NE(d.error().message.find(c.reason), std::string::npos) << c.json << ": " << d.error().message;
    }
}

TEST(DesignRecords, SixtyFourBitCounterAndArrayForms) {
    // The same number that overflows a column's length fits here, because this counter has 64
    // bits.
    auto d = records::from_json<TableDesign>(R"({"options":{"autoIncrement":4294967296}})");
    ASSERT_TRUE(d.ok()) << d.error().message;
    EXPECT_EQ(d->options.autoIncrement, 4294967296ull);
    auto empty_options = records::from_json<TableDesign>(R"({"options":{}})");
    ASSERT_TRUE(empty_options.ok());
    EXPECT_EQ(empty_options->options, db::TableOptions{});

    // An array is read by position: original, name, columns, unique. The fields after unique are
    // missing and take their defaults.
    auto index = records::from_json<db::IndexDef>(R"([null,"ix",[{"name":"a"}],true])");
    ASSERT_TRUE(index.ok()) << index.error().message;
    EXPECT_EQ(index->name, "ix");
    EXPECT_TRUE(index->unique);
    ASSERT_EQ(index->columns.size(), 1u);
    EXPECT_FALSE(index->columns[0].descending);
    EXPECT_FALSE(index->columns[0].length);
    // CheckDef has three fields, so a fourth element is refused rather than dropped.
    EXPECT_FALSE(records::from_json<db::CheckDef>(R"([null,"c","x > 0",1])").ok());
}

TEST(DesignRecords, NewCheckAndTriggerCarryNullOriginalFirst) {
    EXPECT_EQ(records::to_json(db::CheckDef{std::nullopt, "c", "x > 0"}),
              R"({"original":null,"name":"c","expression":"x > 0"})");
    EXPECT_EQ(records::to_json(db::TriggerDef{std::nullopt, "t", "CREATE TRIGGER t"}),
              R"({"original":null,"name":"t","definition":"CREATE TRIGGER t"})");
    EXPECT_EQ(records::to_json(db::EditPreview{{"A", "B"}, true}),
              R"({"statements":["A","B"],"transactional":true})");
}

}  // namespace design_records_test
