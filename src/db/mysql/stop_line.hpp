// The connection that stops the statements of one entry's MySQL/MariaDB connections (KILL QUERY
// from a connection of its own). It is opened on the first stop and kept for the next ones, so a
// read stopped at its row cap costs one statement, not a login; a kept connection the server ended
// meanwhile is replaced. A stop that comes while another one holds it logs in for itself.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/result.hpp"
#include "db/mysql/mysql_conn.hpp"
#include "runtime/async_mutex.hpp"

namespace quorv::db {

class MysqlStopLine {
  public:
    // Opens one connection, logged in as the connections it stops are.
    using Login = std::function<boost::asio::awaitable<Result<std::unique_ptr<MysqlConn>>>()>;

    explicit MysqlStopLine(Login login);

    // KILL QUERY of the connection whose server id `thread` is; true once the server took it. No
    // time limit of its own: the caller gives it one, and a stop cut off mid-statement leaves the
    // kept connection to be replaced by the next stop.
    boost::asio::awaitable<bool> kill_query(std::uint64_t thread);

  private:
    Login login_;
    runtime::Mutex<std::unique_ptr<MysqlConn>> kept_;
};

}  // namespace quorv::db
