// Opening an SQL entry for the connect and test commands: the MySQL/MariaDB pool or the checked
// SQLite file, then the "__meta__" session on the record's default database (so a wrong login is
// reported at once), and what is learned of the server through that session.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "db/catalog/records.hpp"
#include "db/registry/registry.hpp"

namespace quorv::db {

struct OpenRequest {
    // The record to open; a password it still holds is wiped, not kept.
    DbConnection conn;
    // The password to log in with (fetched from the password manager for a reference).
    crypto::SecretBytes password;
    std::unique_ptr<tunnel::RouteTunnel> tunnel;
    // The effective address (the tunnel's local port through SSH).
    std::string host;
    std::uint16_t port = 0;
    PoolSettings pool_settings;
    std::shared_ptr<PoolTimer> pool_timer;
};

// The entry with its "__meta__" session open, or the sentence of the step that failed (the SQLite
// path checks and engine error, the pool's first connection, the session); a failure closes what
// was opened. Redis records are refused with kNotSql.
boost::asio::awaitable<Result<std::shared_ptr<OpenDatabase>>> open_database(OpenRequest request);

// The engine, the databases on the server, the default database and the server's facts, read on
// the "__meta__" session of the default database while holding its lock.
boost::asio::awaitable<Result<DetectResult>> detect_server(OpenDatabase& entry);

}  // namespace quorv::db
