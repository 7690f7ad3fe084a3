// The driver of each SQL engine as an open database uses it: what the entry prepares before its
// first session, and how a session's connection is opened. One record per engine, looked up by
// the engine like its EngineRecord (db/engine_record.hpp); the drivers themselves live in the
// engines' folders.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/engine.hpp"
#include "db/registry/registry.hpp"

namespace quorv::db {

struct EngineDriver {
    // What the entry holds before its first session (a pool, a checked file); refused for an
    // engine without SQL sessions.
    boost::asio::awaitable<Status> (*prepare)(OpenDatabase& entry) = nullptr;
    // A new connection for a session on `database`.
    boost::asio::awaitable<Result<std::unique_ptr<SqlConn>>> (*connect)(
        OpenDatabase& entry, const std::string& database) = nullptr;
};

const EngineDriver& engine_driver(Engine engine) noexcept;

}  // namespace quorv::db
