// The export of a table's or one query's rows, streamed into the file.
#include "db/export/export.hpp"

#include <algorithm>
#include <limits>

#include "db/conn/runner.hpp"
#include "db/conn/stall.hpp"
#include "db/csv/csv.hpp"
#include "db/engine_record.hpp"
#include "db/sql_quote.hpp"
#include "db/sql_risk.hpp"
#include "db/sql_split.hpp"

namespace quorv::db {

namespace {

// The rows of one export in its format, header and separators included.
class RowWriter {
  public:
    RowWriter(Engine engine, ExportFormat format, std::string target, ExportFile& file)
        : rules_{.engine = engine},
          format_(format),
          typed_(format == ExportFormat::sql && engine_record(engine).typed_values),
          target_(std::move(target)),
          file_(file) {}

    // SQL: the values are literals of the server's own bytes, for SQLite with each one's storage
    // class.
    void configure(ResultSink& sink) const {
        if (format_ != ExportFormat::sql) return;
        sink.set_keeps_bytes(true);
        sink.set_keeps_storage_classes(typed_);
    }
    // MySQL/MariaDB: how the session reads backslashes in string literals.
    void set_no_backslash_escapes(bool on) { rules_.no_backslash_escapes = on; }
    bool writes_sql() const { return format_ == ExportFormat::sql; }

    Status opening() { return format_ == ExportFormat::json ? file_.write("[\n") : ok_status(); }
    Status closing() { return format_ == ExportFormat::json ? file_.write("\n]\n") : ok_status(); }

    // The CSV header, once, before the first row (also when there is none).
    Status header(const std::vector<ResultColumn>& columns) {
        if (header_written_ || format_ != ExportFormat::csv) return ok_status();
        header_written_ = true;
        std::vector<std::optional<std::string>> names;
        names.reserve(columns.size());
        for (const auto& column : columns) names.emplace_back(column.name);
        line_.clear();
        append_csv_line(line_, names, ",");
        return file_.write(line_);
    }

    Status row(const std::vector<ResultColumn>& columns, const Row& row) {
        QUORV_CHECK(header(columns));
        line_.clear();
        switch (format_) {
            case ExportFormat::csv:
                append_csv_line(line_, row, ",");
                break;
            case ExportFormat::json:
                if (count_ > 0) line_ += ",\n";
                line_ += "  ";
                line_ += json_row_object(columns, row);
                break;
            case ExportFormat::sql:
                line_ = sql_insert_line(rules_, target_, columns, row, typed_);
                break;
        }
        QUORV_CHECK(file_.write(line_));
        ++count_;
        return ok_status();
    }

    std::uint64_t count() const { return count_; }

  private:
    LiteralRules rules_;
    ExportFormat format_;
    bool typed_;
    std::string target_;
    ExportFile& file_;
    std::string line_;
    bool header_written_ = false;
    std::uint64_t count_ = 0;
};

// Takes a statement's first result as the driver reads it and writes each row at once, up to the
// cap; rows past it and later results are read and dropped. A failed write ends the taking of rows
// and is kept for the caller.
class StreamingSink final : public ResultSink {
  public:
    StreamingSink(RowWriter& writer, std::uint64_t cap) : writer_(writer), cap_(cap) {
        writer.configure(*this);
    }

    void begin(std::vector<ResultColumn> columns) override {
        ++results_;
        if (results_ == 1) columns_ = std::move(columns);
    }
    std::vector<ResultColumn>& columns() override { return results_ <= 1 ? columns_ : later_columns_; }
    std::size_t room() const override {
        if (results_ != 1 || !written_.ok()) return 0;
        const std::uint64_t taken = writer_.count();
        return static_cast<std::size_t>(taken >= cap_ ? 0 : std::min<std::uint64_t>(cap_ - taken, kRoom));
    }
    boost::asio::awaitable<void> rows(std::vector<Row> batch) override {
        if (results_ != 1) co_return;
        for (const auto& row : batch) {
            if (!written_.ok() || writer_.count() >= cap_) break;
            written_ = writer_.row(columns_, row);
        }
        co_return;
    }
    void skipped(std::uint64_t) override {}
    void affected(std::uint64_t) override {}
    void set_affected(std::optional<std::uint64_t>) override {}

    bool began() const { return results_ > 0; }
    std::vector<ResultColumn>& first_columns() { return columns_; }
    Status& written() { return written_; }

  private:
    // What a driver is offered at a time, so that a cap "without limit" stays a size it can take.
    static constexpr std::uint64_t kRoom = std::numeric_limits<std::uint32_t>::max();

    RowWriter& writer_;
    std::uint64_t cap_;
    int results_ = 0;
    std::vector<ResultColumn> columns_;
    std::vector<ResultColumn> later_columns_;
    Status written_ = ok_status();
};

bool is_single_read(Engine engine, std::string_view query) {
    const std::vector<std::string> statements = split_sql_script(engine, query);
    return statements.size() == 1 && is_read(classify_sql(engine, statements.front()));
}

// Streams one statement's rows into the file, up to `cap`. When it fails, `keep_partial` false cuts
// the file back to what it held before the statement ran.
boost::asio::awaitable<Result<void>> stream_rows(SqlConn& conn, Engine engine, const std::string& sql,
                                                 std::uint64_t cap, bool keep_partial, RowWriter& writer,
                                                 ExportFile& file) {
    const std::uint64_t before = file.size();
    StreamingSink sink(writer, cap);
    auto ran = co_await conn.run(sql, sink);
    if (ran && !sink.written().ok()) ran = std::move(sink.written()).error();
    if (!ran) {
        if (!keep_partial) (void)file.cut_back(before);
        co_return ran.error();
    }
    std::vector<ResultColumn>& columns = sink.first_columns();
    const bool text_protocol = conn.kind() == ConnKind::postgres || conn.kind() == ConnKind::mysql;
    if (writer.count() == 0 && columns.empty() && text_protocol && is_single_read(engine, sql)) {
        if (auto described = co_await conn.describe(sql)) columns = std::move(*described);
    }
    co_return writer.header(columns);
}

// A table is read in one statement, so the file holds one consistent picture of it: pages of
// LIMIT/OFFSET without an order may repeat or skip rows when the table is written to meanwhile, or
// when the server starts a scan where another one is. A failure leaves the rows written so far for
// export_rows, which removes the file.
boost::asio::awaitable<Result<void>> export_table(SqlConn& conn, Engine engine, const std::string& table,
                                                  RowWriter& writer, ExportFile& file) {
    const std::string sql = "SELECT * FROM " + table;
    const std::uint64_t no_cap = std::numeric_limits<std::uint64_t>::max();
    co_return co_await stream_rows(conn, engine, sql, no_cap, true, writer, file);
}

// A query's rows, at most kExportQueryRows; a query that fails leaves the file as it was before it.
boost::asio::awaitable<Result<void>> export_query(SqlConn& conn, Engine engine, const std::string& query,
                                                  RowWriter& writer, ExportFile& file) {
    co_return co_await stream_rows(conn, engine, query, kExportQueryRows, false, writer, file);
}

// The rows of `source` into the file, flushed.
boost::asio::awaitable<Result<std::uint64_t>> write_rows(SqlConn& conn, Engine engine,
                                                         const ExportSource& source, ExportFormat format,
                                                         ExportFile& file) {
    const std::string target = source.table ? *source.table : quote_sql_ident(engine, "export");
    RowWriter writer(engine, format, target, file);
    QUORV_CO_CHECK(writer.opening());
    if (writer.writes_sql() && is_mysql_family(engine) && (source.table || source.query)) {
        // The server tells its session's NO_BACKSLASH_ESCAPES with each reply; this one is fresh.
        QUORV_CO_CHECK(co_await fetch_rows(conn, "DO 0", 0));
        writer.set_no_backslash_escapes(conn.no_backslash_escapes());
    }
    if (source.table) {
        QUORV_CO_CHECK(co_await export_table(conn, engine, *source.table, writer, file));
    } else if (source.query) {
        if (!is_single_read(engine, *source.query))
            co_return make_error(Errc::invalid_argument, std::string(kOnlyOneSelect));
        QUORV_CO_CHECK(co_await export_query(conn, engine, *source.query, writer, file));
    } else {
        co_return make_error(Errc::invalid_argument, std::string(kNothingToExport));
    }
    QUORV_CO_CHECK(writer.closing());
    QUORV_CO_CHECK(file.flush());
    co_return writer.count();
}

}  // namespace

boost::asio::awaitable<Result<std::uint64_t>> export_rows(SqlConn& conn, Engine engine,
                                                          const ExportSource& source, ExportFormat format,
                                                          ExportFile& file, TransferLimits limits) {
    WatchedConn watched(conn);
    Result<std::uint64_t> exported = co_await within_stall_limit(
        watched, write_rows(watched, engine, source, format, file), limits, "export");
    // What a table's export or a stopped one wrote is not the whole of it, though a CSV or SQL file
    // cut at a row's end would look whole: it goes.
    if (!exported && (source.table || watched.stalled())) file.discard();
    co_return exported;
}

}  // namespace quorv::db
