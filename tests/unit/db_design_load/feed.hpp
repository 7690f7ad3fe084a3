// Feeding recorded answers to a design reader: each answer is the rows of the query the reader
// asks for at that point, and the queries it asked are kept for the case to compare.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "db/design_load/reader.hpp"
#include "records/records.hpp"

namespace quorv::db::design_test {

using Rows = std::vector<IntrospectionRow>;

inline IntrospectionRow row(std::initializer_list<std::pair<const std::string, Cell>> cells) {
    return IntrospectionRow(cells);
}

struct Fed {
    TableDesign design;
    std::vector<DesignQuery> queries;
};

// Answers the reader's queries in order with `answers`; once they run out, every further query is
// answered without rows.
inline Fed feed(DesignReader& reader, const std::vector<Rows>& answers) {
    Fed fed;
    std::size_t at = 0;
    while (auto query = reader.next()) {
        fed.queries.push_back(*query);
        reader.read(at < answers.size() ? answers[at] : Rows{});
        ++at;
        if (at > 1000) break;  // a reader that never finishes
    }
    fed.design = reader.take();
    return fed;
}

inline std::string json(const TableDesign& design) {
    return records::to_json(design);
}

}  // namespace quorv::db::design_test
