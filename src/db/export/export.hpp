// Exporting the rows of a table or of one SELECT to a local file as CSV, JSON or SQL INSERT
// statements. A table is read in one statement and a query's rows (at most 5,000,000) likewise,
// each going to the file as the driver reads them; a query that fails leaves the file as it was
// before it ran; a table's export that fails, and any export the server stopped sending to, leave
// no file.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/conn/stall.hpp"
#include "db/engine.hpp"
#include "db/export/export_file.hpp"
#include "db/result.hpp"
#include "db/sql_value_literal.hpp"
#include "records/traits.hpp"

namespace quorv::db {

enum class ExportFormat { csv, json, sql };
BOOST_DESCRIBE_ENUM(ExportFormat, csv, json, sql)

inline constexpr std::uint64_t kExportQueryRows = 5'000'000;
inline constexpr std::string_view kNothingToExport = "Nothing to export";
inline constexpr std::string_view kOnlyOneSelect = "Only a single SELECT can be exported";

// What to export: the qualified table (taking precedence) or the query text.
struct ExportSource {
    std::optional<std::string> table;
    std::optional<std::string> query;
};

// Writes the rows of `source` into `file` in `format` and flushes it, answering the number of rows
// written. JSON gets its opening line first, so a refused source leaves just that; a query that
// is not exactly one read is refused with kOnlyOneSelect before it runs. Goes on while the server
// sends rows; once it has not answered within `limits.first_answer`, or has sent nothing for
// `limits.stall` after answering, the statement is stopped on the server and the export answers
// transfer_no_answer_text or transfer_stall_text. A table's export that fails, or one stopped so,
// removes the file (ExportFile::discard).
boost::asio::awaitable<Result<std::uint64_t>> export_rows(SqlConn& conn, Engine engine,
                                                          const ExportSource& source, ExportFormat format,
                                                          ExportFile& file, TransferLimits limits = {});

// One JSON object of a row, compact, members ordered by the names' bytes (the later of two equal
// names wins), every value a string or null.
std::string json_row_object(const std::vector<ResultColumn>& columns, const Row& row);
// "INSERT INTO target (cols) VALUES (literals);" and a line feed: each value the literal of
// sql_value_literal by the type of its column. With `typed` (SQLite) the row holds two cells per
// value, its storage class and itself (ResultSink::keeps_storage_classes), and the storage class
// is its type.
std::string sql_insert_line(const LiteralRules& rules, std::string_view target,
                            const std::vector<ResultColumn>& columns, const Row& row, bool typed = false);

}  // namespace quorv::db
