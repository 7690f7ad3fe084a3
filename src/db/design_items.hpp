// Items of a table design that statements are built from: the columns of an index and the check
// constraints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/traits.hpp"

namespace quorv::db {

struct IndexColumn {
    // A column name; with `expression`, an expression in the server's own text, written in
    // parentheses as it is.
    std::string name;
    bool descending = false;
    // The indexed prefix length (MySQL and MariaDB only).
    std::optional<std::uint32_t> length;
    bool expression = false;
    bool operator==(const IndexColumn&) const = default;
};
BOOST_DESCRIBE_STRUCT(IndexColumn, (), (name, descending, length, expression))

struct CheckDef {
    // The constraint's name in the database; absent for a check the user added.
    std::optional<std::string> original;
    std::string name;
    // The condition alone, without the CHECK keyword and its outer parentheses.
    std::string expression;
    bool operator==(const CheckDef&) const = default;
};
BOOST_DESCRIBE_STRUCT(CheckDef, (), (original, name, expression))

}  // namespace quorv::db

namespace quorv::records {

template <>
struct record_traits<db::IndexColumn> {
    static constexpr std::string_view name = "IndexColumn";
    static constexpr std::string_view defaults[] = {"name", "descending", "length", "expression"};
};
template <>
struct record_traits<db::CheckDef> {
    static constexpr std::string_view name = "CheckDef";
    static constexpr std::string_view defaults[] = {"original", "name", "expression"};
};

}  // namespace quorv::records
