// SQL Server's referential action names in SQL's wording.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/design/referential_action.hpp"

namespace referential_action_test {

using quorv::db::referential_action_text;

// Checks that underscores become spaces one for one, so A__B gets two, with letter case and outer
// blanks kept. Both NO_ACTION and NO ACTION come back absent, but that match is exact, so
// no_action and the padded forms are returned as text.
TEST(ReferentialAction, Wording) {
    struct Case {
        std::optional<std::string> in;
        std::optional<std::string> out;
    } cases[] = {
        {"SET_NULL", "SET NULL"},
        {"SET_DEFAULT", "SET DEFAULT"},
        {"CASCADE", "CASCADE"},
        {"NO_ACTION", std::nullopt},
        {"NO ACTION", std::nullopt},
        {"no_action", "no action"},
        {" NO_ACTION", " NO ACTION"},
        {"NO_ACTION ", "NO ACTION "},
        {"", ""},
        {"A__B", "A  B"},
        {"É_x", "É x"},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(referential_action_text(c.in), c.out) << c.in.value_or("(absent)");
}

}  // namespace referential_action_test
