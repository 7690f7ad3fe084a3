// The records the catalogue answers the front end with: schema objects, server sessions, server
// facts and what was learned about a server when connecting. Every field is always written, in the
// order declared, an absent value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/engine.hpp"
#include "db/replies.hpp"
#include "records/traits.hpp"

namespace quorv::db {

// The JSON texts are the enumerators' names; the catalogue lists never produce `trigger`.
enum class ObjectKind { table, view, materializedView, function, procedure, sequence, trigger };
BOOST_DESCRIBE_ENUM(ObjectKind, table, view, materializedView, function, procedure, sequence, trigger)

struct DbObject {
    std::string name;
    ObjectKind kind = ObjectKind::table;
    std::optional<std::int64_t> rows;  // the catalogue's row count of a table
    std::optional<std::string> comment;
    bool operator==(const DbObject&) const = default;
};
BOOST_DESCRIBE_STRUCT(DbObject, (), (name, kind, rows, comment))

struct ServerSession {
    std::string id;  // the server's id of the session, as text
    std::optional<std::string> user;
    std::optional<std::string> database;
    std::optional<std::string> client;
    std::optional<std::string> state;
    std::optional<std::int64_t> seconds;  // since the current request (or the session) started
    std::optional<std::string> query;
    bool isSelf = false;  // one of this application's own connections
    bool operator==(const ServerSession&) const = default;
};
BOOST_DESCRIBE_STRUCT(ServerSession, (), (id, user, database, client, state, seconds, query, isSelf))

// ServerInfo (the server's facts; its version is the first line only) is the reply record of
// db/replies.hpp.

struct DetectResult {
    Engine engine = Engine::postgres;
    std::vector<std::string> databases;
    std::string defaultDatabase;
    ServerInfo server;
    bool operator==(const DetectResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(DetectResult, (), (engine, databases, defaultDatabase, server))

}  // namespace quorv::db
