// The TypeScript the contract generator gives records: what the record writer writes and what the
// record reader accepts, checked against both for a few shapes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ipc/tools/ts_types.hpp"
#include "records/records.hpp"

namespace contract_test {

// The second name is written darkBlue in JSON and TypeScript, through the names in record_traits
// below; the C++ spelling must not show in either.
enum class Colour { red, dark_blue };
BOOST_DESCRIBE_ENUM(Colour, red, dark_blue)

struct Item {
    std::string name;
    std::optional<std::string> note;
    // Declared just like note; omit_empty below makes the difference: an empty hidden is left out,
    // an empty note is written as null.
    std::optional<std::string> hidden;
    int count = 0;
    // new is a C++ keyword, hence the underscore; the rename below gives the key its plain name.
    std::string new_;
    Colour colour = Colour::red;
};
// The order given here is the order of keys in the JSON text and of members in the TypeScript
// type.
BOOST_DESCRIBE_STRUCT(Item, (), (name, note, hidden, count, new_, colour))

namespace shape {
struct Dot {};
BOOST_DESCRIBE_STRUCT(Dot, (), ())
struct Line {
    double length = 0;
};
BOOST_DESCRIBE_STRUCT(Line, (), (length))
}  // namespace shape

struct Shape : quorv::records::variant_of<shape::Dot, shape::Line> {
    using variant_of::variant_of;
};

}  // namespace contract_test

// These specialisations must come before the first use of the records code with their types, or
// the general template would already be instantiated. names pairs with the enumerators by
// position.
template <>
struct quorv::records::record_traits<contract_test::Colour> {
    static constexpr std::string_view names[] = {"red", "darkBlue"};
};
template <>
struct quorv::records::record_traits<contract_test::Item> {
    static constexpr std::string_view omit_empty[] = {"hidden"};
    static constexpr std::string_view defaults[] = {"count"};
    static constexpr quorv::records::rename keys[] = {{"new_", "new"}};
};
template <>
struct quorv::records::record_traits<contract_test::Shape> {
    // The key that tells the alternatives apart; its value is taken from names, in the order of
    // the variant's types.
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view names[] = {"dot", "line"};
};

namespace {

using quorv::ipc::contract::TsRecords;
using quorv::ipc::contract::Way;

TEST(ContractTypes, RecordsHaveTheWrittenFormAndTheReadFormWhereTheyDiffer) {
    TsRecords ts;
    // Asking for a type also records the declarations it needs, so the map checked below is filled
    // by these two calls, Colour included.
    EXPECT_EQ(ts.type<std::vector<contract_test::Item>>(Way::received), "Item[]");
    // Item gets a second declaration because its two directions differ; Colour is the same both
    // ways and is shared.
    EXPECT_EQ(ts.type<contract_test::Item>(Way::sent), "ItemInput");
    const auto& d = ts.declarations();
    ASSERT_TRUE(d.contains("Item") && d.contains("ItemInput") && d.contains("Colour"));
    EXPECT_EQ(d.at("Item"),
              "export type Item = {\n\tname: string;\n\tnote: string | null;\n\thidden?: string;\n\tcount: "
              "number;\n"
              "\tnew: string;\n\tcolour: Colour;\n};");
    EXPECT_EQ(
        d.at("ItemInput"),
        "export type ItemInput = {\n\tname: string;\n\tnote?: string | null;\n\thidden?: string | null;\n"
        "\tcount?: number;\n\tnew: string;\n\tcolour: Colour;\n};");
    EXPECT_EQ(d.at("Colour"), "export type Colour = \"red\" | \"darkBlue\";");

    // The written form is what the writer writes: `hidden` left out when empty, `note` as null.
    contract_test::Item item{"a", std::nullopt, std::nullopt, 2, "n", contract_test::Colour::dark_blue};
    EXPECT_EQ(quorv::records::to_json(item),
              R"({"name":"a","note":null,"count":2,"new":"n","colour":"darkBlue"})");
    // The read form lets the reader's optional and defaulted members be left out.
    EXPECT_TRUE(quorv::records::from_json<contract_test::Item>(R"({"name":"a","new":"n","colour":"red"})"));
    // new is neither optional nor defaulted, so leaving it out fails.
    EXPECT_FALSE(quorv::records::from_json<contract_test::Item>(R"({"name":"a","colour":"red"})"));
}

TEST(ContractTypes, TaggedVariantsAreDiscriminatedUnions) {
    TsRecords ts;
    EXPECT_EQ(ts.type<std::optional<contract_test::Shape>>(Way::received), "Shape | null");
    // Dot has no members, so its branch holds the tag alone. The null belongs to the optional
    // around Shape and stays out of the declaration.
    EXPECT_EQ(ts.declarations().at("Shape"),
              "export type Shape =\n\t| { kind: \"dot\"; }\n\t| { kind: \"line\"; length: number; };");
    EXPECT_EQ(quorv::records::to_json(contract_test::Shape{contract_test::shape::Line{2}}),
              R"({"kind":"line","length":2.0})");
}

TEST(ContractTypes, PlainValues) {
    TsRecords ts;
    struct Case {
        std::string got;
        std::string want;
    };
    // The optional int needs its parentheses: [] binds tighter than | in TypeScript, so number |
    // null[] would mean a number or an array of nulls.
    const Case cases[] = {
        {ts.type<bool>(Way::received), "boolean"},
        {ts.type<std::uint16_t>(Way::received), "number"},
        {ts.type<std::optional<std::vector<std::string>>>(Way::received), "string[] | null"},
        {ts.type<std::vector<std::optional<int>>>(Way::received), "(number | null)[]"},
        {ts.type<std::map<std::string, bool>>(Way::received), "Record<string, boolean>"},
        {ts.type<boost::json::value>(Way::received), "unknown"},
        {ts.type<void>(Way::received), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
