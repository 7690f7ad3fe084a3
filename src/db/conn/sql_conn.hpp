// The server connection of one SQL session, as the statement runner sees it, and the sink a driver
// streams a response into. Each engine's driver implements SqlConn; run_statements (runner.hpp)
// and ResultCollector apply the rules every engine shares (the row cap, the statement text, the
// time taken).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/result.hpp"

namespace quorv::db {

// The kinds of session connection, in this order: a pooled MySQL/MariaDB connection, a pooled
// PostgreSQL connection, a connection of an open SQLite file, a SQL Server client on its own socket.
enum class ConnKind { mysql, postgres, sqlite, sqlserver };

enum class StartFailure { none, unsent, ended };

// Where a driver puts what the server answers to one SQL text, in the order it arrives.
class ResultSink {
  public:
    virtual ~ResultSink() = default;

    // A new result begins at the end of the list with these columns (possibly none yet). PostgreSQL,
    // MySQL and SQLite begin exactly one per run; SQL Server one per result set, plus the count
    // result of a batch without any.
    virtual void begin(std::vector<ResultColumn> columns) = 0;
    // The current result's columns, for a driver that learns them late (PostgreSQL and MySQL take
    // them from the first row, SQLite names a column's type by its first stored non-null value).
    // Only valid after begin().
    virtual std::vector<ResultColumn>& columns() = 0;
    // How many more rows the current result stores. A driver converts at most that many of the rows
    // that follow and only counts the others (skipped), so rows past the cap cost no conversion.
    virtual std::size_t room() const = 0;
    // Converted rows for the current result, at most room() of them; a sink may keep fewer (the
    // execute reply stops at its byte cap) and then marks the result truncated, room() being 0
    // from then on. May wait while whoever consumes the rows is behind: a driver reads no further
    // from the server meanwhile.
    virtual boost::asio::awaitable<void> rows(std::vector<Row> batch) = 0;
    // Rows read past the cap and dropped: the current result is truncated.
    virtual void skipped(std::uint64_t count) = 0;
    // A completion count: the current result's rowsAffected becomes its value (0 when null) plus n.
    virtual void affected(std::uint64_t n) = 0;
    // Sets the current result's rowsAffected outright (null included).
    virtual void set_affected(std::optional<std::uint64_t> n) = 0;
    // Bytes of the response came in, though perhaps no whole row yet: a driver that streams rows
    // tells each read of its socket, so that a watcher of the server's silence hears a server that
    // sends slowly. Nothing by default.
    virtual void received() {}

    // True when the statement only reads (is_plain_read): once a row past the cap has come, the
    // driver may stop the statement on the server and end the response there, the result truncated,
    // instead of reading the rest and dropping it. The connection stays in step either way.
    bool stops_at_cap() const { return stops_at_cap_; }
    void set_stops_at_cap(bool on) { stops_at_cap_ = on; }

    // True when the cells are to keep the server's own bytes (a dump, which writes each value by
    // its type): a value that is not UTF-8 then stays as it is rather than becoming hexadecimal
    // text, and a binary value is its bytes whatever they look like. SQLite blobs and SQL Server
    // binary data stay hexadecimal text, which their type tells apart.
    bool keeps_bytes() const { return keeps_bytes_; }
    void set_keeps_bytes(bool on) { keeps_bytes_ = on; }

    // SQLite: true when every value is to arrive as two cells, its own storage class ("integer",
    // "real", "text" or "blob"; nothing for NULL) and then the value, so that a value is written
    // back as what it is whatever the other values of its column are. The columns stay one per
    // value. Other engines ignore it.
    bool keeps_storage_classes() const { return keeps_storage_classes_; }
    void set_keeps_storage_classes(bool on) { keeps_storage_classes_ = on; }

    // Takes the settings above from `outer`, for a sink that passes a run on to it.
    void follow_settings(const ResultSink& outer) {
        stops_at_cap_ = outer.stops_at_cap_;
        keeps_bytes_ = outer.keeps_bytes_;
        keeps_storage_classes_ = outer.keeps_storage_classes_;
    }

  private:
    bool stops_at_cap_ = false;
    bool keeps_bytes_ = false;
    bool keeps_storage_classes_ = false;
};

class SqlConn {
  public:
    virtual ~SqlConn() = default;
    SqlConn() = default;
    SqlConn(const SqlConn&) = delete;
    SqlConn& operator=(const SqlConn&) = delete;

    virtual ConnKind kind() const = 0;

    // Sends `sql` unchanged and without parameters, and streams the whole response into `sink`,
    // converting values by the engine's rules. An error ends the run with its sentence (for
    // PostgreSQL and MySQL the text of driver_error_text). When the coroutine is dropped or fails
    // in the middle of a response, the connection is left unusable (usable() false) rather than
    // with unread rows that the next statement would read.
    virtual boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) = 0;

    // The result columns of `sql`, prepared and not executed; nothing when the engine cannot
    // prepare it or has no such step (SQLite, SQL Server). Used for a read that returned no rows.
    virtual boost::asio::awaitable<std::optional<std::vector<ResultColumn>>> describe(std::string_view sql) {
        (void)sql;
        co_return std::nullopt;
    }

    // False once a run was cut off mid-response or the server closed the connection.
    virtual bool usable() const = 0;

    // While run() waits on the server: asks the server, on a connection of its own, to stop the
    // statement that runs (the run then ends with the server's error and the connection stays in
    // step). True once the server has taken the request, within the driver's own limit. Engines
    // that cannot: false, and the run is only abandoned.
    virtual boost::asio::awaitable<bool> stop_statement() { co_return false; }

    // How the last run failed before the server began its statement: `unsent`, the text could not
    // be sent (it has not run); `ended`, the server's first answer was that it had ended the
    // session (as when it ended it while waiting for the text, but also when an administrator
    // ended it while the statement ran, which rolls the statement's transaction back). `none` for
    // a success or any other failure, after which the statement may have run.
    virtual StartFailure failed_before_start() const { return StartFailure::none; }

    // Between statements, without waiting: true when the server has closed the connection (it
    // was restarted, or ended the session), so that the next statement goes to a fresh connection
    // instead of failing on this one. Engines that cannot tell (SQLite, SQL Server): false.
    virtual bool closed_by_server() { return false; }

    // MySQL/MariaDB: true while the server status of the last reply says the session runs with
    // sql_mode NO_BACKSLASH_ESCAPES (a backslash in a string literal is then an ordinary
    // character). Stale until the first reply after a reset. Other engines: false.
    virtual bool no_backslash_escapes() const { return false; }

    // MySQL/MariaDB: the rows the last UPDATE found, which counts a row whose values were already
    // those written (its affected count leaves such a row out). Other engines, or when the last
    // statement was no UPDATE: nothing.
    virtual std::optional<std::uint64_t> matched_rows() const { return std::nullopt; }

    // The server has ended the session this connection served (a KILL, its cancel): when it is let
    // go, a pooled connection is closed instead of going back to its pool, where the server's
    // close may not have arrived yet and the next owner would meet it. Others close when let go
    // anyway: nothing to do.
    virtual void discard() noexcept {}
};

// A connection that a pool hands out again once its session lets go of it.
class PooledConn : public SqlConn {
  public:
    // One cheap round trip; false when the connection no longer works (the test before acquire).
    virtual boost::asio::awaitable<bool> ping() = 0;
    // Back from a session: ends an open transaction and clears the session's state (variables,
    // sql_mode, temporary tables), so that the next owner starts clean. False: close it instead.
    virtual boost::asio::awaitable<bool> reset() = 0;
};

}  // namespace quorv::db
