// The one-shot texts: state lines, output values, workspaces.
#include <gtest/gtest.h>

#include "records/records.hpp"
#include "tofu/readers/cli_text.hpp"

namespace quorv::tofu {
namespace {

TEST(CliText, StateAndFormatterLines) {
    // Covers a carriage return, blanks on both sides, empty lines and a last line without a
    // newline. Order and duplicates are kept, so aws_vpc.main appears twice.
    EXPECT_EQ(trimmed_lines("aws_vpc.main\r\n  module.net.aws_subnet.a  \r\n\r\n\n aws_vpc.main\nlast"),
              (std::vector<std::string>{"aws_vpc.main", "module.net.aws_subnet.a", "aws_vpc.main", "last"}));
    EXPECT_TRUE(trimmed_lines("").empty());
    // A no-break space counts as blank too, so a line holding nothing else is dropped.
    EXPECT_TRUE(trimmed_lines(" \n\t\n\u00a0\n").empty());
}

TEST(CliText, OutputValues) {
    // The result is sorted by name, though b comes first in the input. Members of an unexpected
    // kind fall back instead of failing: a type that is a list becomes "unknown", "yes" for
    // sensitive becomes false, and the bare 3 of d gives a null value.
    auto outputs = parse_output_values(
        R"({"b":{"value":"x","type":"string","sensitive":true},"a":{"value":["p","q"],"type":["list","string"]},"c":{"sensitive":"yes"},"d":3})");
    ASSERT_TRUE(outputs) << outputs.message();
    EXPECT_EQ(records::to_json(*outputs),
              R"([{"name":"a","value":["p","q"],"outputType":"unknown","sensitive":false},)"
              R"({"name":"b","value":"x","outputType":"string","sensitive":true},)"
              R"({"name":"c","value":null,"outputType":"unknown","sensitive":false},)"
              R"({"name":"d","value":null,"outputType":"unknown","sensitive":false}])");
    // Valid JSON without any outputs is an empty list, not an error.
    for (const char* other : {"{}", "[]", "\"s\"", "null"}) {
        auto none = parse_output_values(other);
        ASSERT_TRUE(none) << other;
        EXPECT_TRUE(none->empty());
    }
    // rfind with position 0 tests for a prefix, so the parser's own wording after it stays open.
    EXPECT_EQ(parse_output_values("").message().rfind("Failed to parse output JSON: ", 0), 0u);
    EXPECT_FALSE(parse_output_values("{} {}"));
}

TEST(CliText, Workspaces) {
    // Only a star followed by a blank marks the current workspace; *x and a lone * are names. With
    // two marks the last one wins, so a and b both marked gives b. Without a mark current is
    // default, even when the list holds only prod, and a text without names lists default alone.
    const std::pair<const char*, const char*> cases[] = {
        {"  default\n* staging\n  prod\n",
         R"({"workspaces":["default","staging","prod"],"current":"staging"})"},
        {"", R"({"workspaces":["default"],"current":"default"})"},
        {"\n  \n", R"({"workspaces":["default"],"current":"default"})"},
        {"  a\r\n*   b  \r\n", R"({"workspaces":["a","b"],"current":"b"})"},
        {"  prod\n", R"({"workspaces":["prod"],"current":"default"})"},
        {"*x\n*\n", R"({"workspaces":["*x","*"],"current":"default"})"},
        {"* a\n* b\n  a\n", R"({"workspaces":["a","b","a"],"current":"b"})"},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(records::to_json(parse_workspace_list(text)), json) << text;
}

}  // namespace
}  // namespace quorv::tofu
