// A design reader: one engine's catalogue queries for one table, asked for one at a time, and the
// design made of their rows. The reader itself touches no connection, so recorded rows can be fed
// to it; read_design runs its queries on a session connection.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/catalog/rows.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/design/model.hpp"

namespace quorv::db {

struct DesignQuery {
    std::string sql;
    // A failure of this query reads as an answer without rows, and the load goes on.
    bool failure_ignored = false;
};

class DesignReader {
  public:
    virtual ~DesignReader() = default;
    // The query to run now; nothing once the design is complete. The same query until read().
    virtual std::optional<DesignQuery> next() = 0;
    // The rows that answered the query next() gave.
    virtual void read(const std::vector<IntrospectionRow>& rows) = 0;
    // The design as read so far, not yet finished (see finish_table_design).
    virtual TableDesign take() = 0;
};

// The pattern with each "{}" replaced by the next value, in order; a "{}" beyond the values stays.
std::string fill_query(std::string_view pattern, std::initializer_list<std::string_view> values);

// Runs the reader's queries strictly one after another, each answer read before the next query
// is sent; the first failing query (one whose failure is not ignored) ends the load with the
// runner's sentence, unchanged.
boost::asio::awaitable<Result<TableDesign>> read_design(SqlConn& conn, DesignReader& reader);

}  // namespace quorv::db
