// One entry of the sort order of a table browse.
#pragma once

#include <string>

#include "records/traits.hpp"

namespace quorv::db {

struct SortKey {
    std::string column;
    bool desc = false;
    bool operator==(const SortKey&) const = default;
};
BOOST_DESCRIBE_STRUCT(SortKey, (), (column, desc))

}  // namespace quorv::db
