// Importing CSV rows into a table: the settings the front end sends, and the rows inserted in
// batches of 200 inside one transaction on a locked session connection, all or nothing.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/csv/csv.hpp"
#include "db/engine.hpp"
#include "records/job_events.hpp"
#include "records/traits.hpp"

namespace quorv::db {

inline constexpr std::size_t kImportBatchRows = 200;
inline constexpr std::string_view kImportStopped = "Stopped; nothing was imported";
inline constexpr std::string_view kMapAColumn = "Map at least one column";

// The settings of one CSV import; every field is required.
struct ImportSpec {
    std::string path;
    // Exactly one character.
    std::string delimiter;
    bool header = false;
    // Per CSV column in file order: the table column that receives it, or null to leave it out.
    std::vector<std::optional<std::string>> mapping;
    bool emptyAsNull = false;
    bool operator==(const ImportSpec&) const = default;
};
BOOST_DESCRIBE_STRUCT(ImportSpec, (), (path, delimiter, header, mapping, emptyAsNull))

// What the rows go into: the quoted, qualified table and the mapped columns.
struct ImportTarget {
    std::string table;
    std::vector<MappedColumn> columns;
    bool empty_as_null = false;
};

// The data rows of an import and where they go, worked out before anything is sent: the file read
// and parsed, the header dropped, the mapped columns named (kMapAColumn when none is). The reader's
// and the parser's sentences pass unchanged.
struct ImportPlan {
    std::vector<CsvRecord> rows;
    ImportTarget target;
};
Result<ImportPlan> plan_csv_import(Engine engine, std::optional<std::string_view> schema,
                                   std::string_view table, const ImportSpec& spec);

// Told after each batch: rows inserted so far and rows in all.
using ImportProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Runs the engine's begin, one INSERT per batch of 200 rows (literals by the connection's
// backslash mode), then the commit; the caller holds the session's lock. A set `cancel` flag seen
// before a batch rolls back and gives kImportStopped; a failing batch rolls back and gives
// "Rows first–last: E. Nothing was imported."; a failing begin or commit gives the server's text.
boost::asio::awaitable<Result<records::job_event::Summary>> import_csv_rows(
    SqlConn& conn, Engine engine, const std::vector<CsvRecord>& rows, const ImportTarget& target,
    std::atomic<bool>& cancel, const ImportProgress& progress);

}  // namespace quorv::db

namespace quorv::records {
template <>
struct record_traits<db::ImportSpec> {
    static constexpr std::string_view name = "ImportSpec";
};
}  // namespace quorv::records
