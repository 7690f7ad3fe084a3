// Short constructors of table designs for the statement builders' tests.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/design/model.hpp"

namespace design_test {

using quorv::db::ColumnDef;
using quorv::db::TableDesign;

inline ColumnDef col(std::string name, std::string type) {
    ColumnDef c;
    c.name = std::move(name);
    c.dataType = std::move(type);
    return c;
}

// The column as a loader gives it: `original` holding its own name.
inline ColumnDef loaded(ColumnDef c) {
    c.original = c.name;
    return c;
}

inline TableDesign table(std::string name, std::vector<ColumnDef> columns) {
    TableDesign d;
    d.name = std::move(name);
    d.columns = std::move(columns);
    return d;
}

// Every item's `original` set to its own name, the table's too.
inline TableDesign as_loaded(TableDesign d) {
    d.originalName = d.name;
    for (auto& c : d.columns) c.original = c.name;
    for (auto& i : d.indexes) i.original = i.name;
    for (auto& f : d.foreignKeys) f.original = f.name;
    for (auto& k : d.checks) k.original = k.name;
    for (auto& t : d.triggers) t.original = t.name;
    return d;
}

}  // namespace design_test
