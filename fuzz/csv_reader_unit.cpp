// The CSV reader's source (src/db/csv/csv_reader.cpp) as the fuzz build compiles it, without the
// database engines: the SQL literals of an import's rows are never made by the file's reader, so
// making one stops the target. The reader the target calls is the file's own.
#include "db/csv/csv_reader.cpp"

namespace quorv::db {

std::string edit_value_literal(Engine, std::optional<std::string_view>, Backslashes) {
    __builtin_trap();
}

}  // namespace quorv::db
