// The table source a backup reads its tables through, on every engine: the design loader and the
// design statement builders.
#pragma once

#include <memory>

#include "db/dump/table_source.hpp"

namespace quorv::db {

std::unique_ptr<TableSource> dump_table_source();

}  // namespace quorv::db
