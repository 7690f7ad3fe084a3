// The table source that reads a table through the design loader and makes its statements with
// the design statement builders, so that a dump creates a table with the same text a design
// carried out on that server would: the CREATE TABLE of the design without its indexes, triggers
// and (except SQLite, which keeps them inside) foreign keys, then one statement per index.
#pragma once

#include "db/design/model.hpp"
#include "db/dump/table_source.hpp"

namespace quorv::db {

class DesignTableSource final : public TableSource {
  public:
    boost::asio::awaitable<Result<DumpTable>> load(SqlConn& conn, Engine engine,
                                                   std::optional<std::string> schema,
                                                   std::string table) override;
};

// The dump's form of a loaded design on `engine`.
DumpTable dump_table_of(Engine engine, const TableDesign& design);

}  // namespace quorv::db
