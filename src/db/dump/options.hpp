// What a backup writes, as the front end sends it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::db {

struct DumpOptions {
    // Only these tables (matched byte for byte); every table when absent, none when empty.
    std::optional<std::vector<std::string>> tables;
    // Sequences, tables, indexes, foreign keys and triggers.
    bool structure = false;
    // The rows, as INSERT statements.
    bool data = false;
    // Views and materialized views.
    bool views = false;
    // Functions and procedures.
    bool routines = false;
    bool operator==(const DumpOptions&) const = default;
};
BOOST_DESCRIBE_STRUCT(DumpOptions, (), (tables, structure, data, views, routines))

}  // namespace quorv::db
