// The danger scan of a recipe: each line of its script classified by the command guard's tables
// (the code before the first "#"), the lines that download code and run it unseen, and whether
// the recipe claims less danger than it carries. A pure function of the recipe.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recipe/schema.hpp"
#include "records/traits.hpp"

namespace quorv::recipe {

struct RecipeFinding {
    std::uint32_t line = 0;  // from 1, the first line after the header's closing line
    std::string text;        // the whole line, trimmed
    DangerLevel danger = DangerLevel::benign;
    std::string reason;
    bool operator==(const RecipeFinding&) const = default;
};
BOOST_DESCRIBE_STRUCT(RecipeFinding, (), (line, text, danger, reason))

struct RecipeScan {
    DangerLevel danger = DangerLevel::benign;  // the higher of declared and found
    DangerLevel found = DangerLevel::benign;
    std::vector<RecipeFinding> findings;
    std::optional<DangerLevel> declared;
    bool understated = false;
    std::vector<std::uint32_t> opaque;  // lines that download and run in one go
    bool operator==(const RecipeScan&) const = default;
};
BOOST_DESCRIBE_STRUCT(RecipeScan, (), (danger, found, findings, declared, understated, opaque))

RecipeScan scan_recipe_danger(const Recipe& recipe);

}  // namespace quorv::recipe

template <>
struct quorv::records::record_traits<quorv::recipe::RecipeFinding> {
    static constexpr std::string_view name = "RecipeFinding";
};

template <>
struct quorv::records::record_traits<quorv::recipe::RecipeScan> {
    static constexpr std::string_view name = "RecipeScan";
};
