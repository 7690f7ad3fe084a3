// The statements a change of a table's design runs, as the statement builders give them and the
// design preview answers them.
#pragma once

#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::db {

struct EditPreview {
    // In the order they must run, each without a trailing separator.
    std::vector<std::string> statements;
    // The caller runs the whole list inside one transaction of its own.
    bool transactional = false;
    bool operator==(const EditPreview&) const = default;
};
BOOST_DESCRIBE_STRUCT(EditPreview, (), (statements, transactional))

}  // namespace quorv::db

namespace quorv::records {
template <>
struct record_traits<db::EditPreview> {
    static constexpr std::string_view name = "EditPreview";
};
}  // namespace quorv::records
