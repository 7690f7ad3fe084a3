// A MySQL/MariaDB session connection on MariaDB Connector/C in its non-blocking form: every call
// is a _start/_cont pair whose waits are readiness waits on the socket with Asio, so no runtime
// worker ever blocks on the server.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"

namespace quorv::db {

// How the connection asks for TLS: disable sends no TLS option (plain); prefer asks for TLS and
// takes plain when the server has none; require refuses a server without TLS. No mode checks the
// server's certificate.
enum class MysqlTls { prefer, require, disable };

struct MysqlOptions {
    std::string host;
    std::uint16_t port = 3306;
    std::string user;
    MysqlTls tls = MysqlTls::prefer;
    // Sent only when present and not empty.
    std::optional<std::string> password;
    // Chosen at login only when present and not empty.
    std::optional<std::string> database;
};

class MysqlConn final : public PooledConn {
  public:
    // Logs in with `options` on the calling coroutine's executor, trying the addresses the host
    // resolves to as connect_addresses does; the error is the text of auth_error_text.
    static boost::asio::awaitable<Result<std::unique_ptr<MysqlConn>>> connect(MysqlOptions options);
    // Logs in at each of `addresses` in turn (at `options.port`; `options.host` names them in an
    // error): only an address that refuses or cannot be reached gives way to the next one; any other
    // failure, such as a refused login, ends the attempt. The last refusal is the error.
    static boost::asio::awaitable<Result<std::unique_ptr<MysqlConn>>> connect_addresses(
        MysqlOptions options, std::vector<boost::asio::ip::address> addresses);
    ~MysqlConn() override;

    ConnKind kind() const override { return ConnKind::mysql; }
    boost::asio::awaitable<Result<void>> run(std::string_view sql, ResultSink& sink) override;
    boost::asio::awaitable<std::optional<std::vector<ResultColumn>>> describe(std::string_view sql) override;
    bool usable() const override;
    // KILL QUERY through the stopper (false without one).
    boost::asio::awaitable<bool> stop_statement() override;
    StartFailure failed_before_start() const override;
    bool closed_by_server() override;
    bool no_backslash_escapes() const override;
    std::optional<std::uint64_t> matched_rows() const override;
    boost::asio::awaitable<bool> ping() override;
    boost::asio::awaitable<bool> reset() override;

    // The server's id of this connection (for KILL QUERY from another connection).
    std::uint64_t thread_id() const;

    // Stops the statement of the connection whose server id it is given, from a connection of its
    // own (KILL QUERY); true once the server took it. Within kStopLimit.
    using Stopper = std::function<boost::asio::awaitable<bool>(std::uint64_t thread_id)>;
    static constexpr std::chrono::seconds kStopLimit{10};
    // With a stopper, a plain read (ResultSink::stops_at_cap) ends its run once a row past the cap
    // has come: the statement is then stopped on the server and the rows sent meanwhile are read
    // and dropped while the caller already has its answer, and the connection's next statement,
    // prepare, ping or reset waits for that. A stop the server did not take, or rows that do not
    // end within kStopLimit, leave the connection unusable. Without a stopper, a plain read is read
    // to its end as other statements are.
    void set_stopper(Stopper stopper);

    class Impl;

  private:
    explicit MysqlConn(std::unique_ptr<Impl> impl);
    // Shared with the task that finishes a stopped read, which may outlive the connection.
    std::shared_ptr<Impl> impl_;
};

}  // namespace quorv::db
