// A saved database connection: the engine, the address and credentials, the TLS mode, the route
// to the server and the labels the connection list shows. It travels three ways: in from the front
// end (the `connection` argument of the save, test and connect commands), into and out of the
// vault (the stored form, one record per connection) and out to the front end without its secrets
// (`DbConnectionView`). The reading rules are those of the record reader: unknown keys ignored,
// `id`, `name` and `engine` required, a key given twice refused (`passwordRef` and
// `password_ref` are one key), the rest defaulted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/engine.hpp"
#include "records/traits.hpp"
#include "sessions/records.hpp"
#include "sessions/route_value.hpp"

namespace quorv::db {

// The order is significant (the stored and exchanged texts are the enumerators' names).
enum class TlsMode { prefer, require, disable };
BOOST_DESCRIBE_ENUM(TlsMode, prefer, require, disable)

struct DbConnection {
    // Key of the store and id of its vault record; an empty one is given a fresh UUID (v4) by the
    // save, test and connect commands.
    std::string id;
    // Shown to the user and the name of the vault record.
    std::string name;
    Engine engine = Engine::postgres;
    // Not used for SQLite.
    std::string host;
    // 0: not given; the connect path picks the engine's default.
    std::uint16_t port = 0;
    std::string username;
    // Kept in the vault record, never sent to the front end.
    std::optional<std::string> password;
    // The password comes from an outside password manager instead; the commands then drop
    // `password`.
    std::optional<sessions::SecretRef> passwordRef;
    // The signed confirmation of a session route with a password-manager entry; stored, never
    // taken from the front end, never sent to it.
    std::optional<std::string> routeApproval;
    // The route context the editor showed the user; input only, never written.
    std::optional<std::string> routeContext;
    std::optional<std::string> database;
    // The SQLite file on this device.
    std::optional<std::string> filePath;
    sessions::Route route;
    TlsMode tls = TlsMode::prefer;
    std::optional<std::string> color;
    bool readOnly = false;
    bool production = false;
    // When db_connect last opened it by id, in milliseconds since 1970 (UTC); 0: never.
    std::uint64_t lastUsedAt = 0;
    bool operator==(const DbConnection&) const = default;
};
BOOST_DESCRIBE_STRUCT(DbConnection, (),
                      (id, name, engine, host, port, username, password, passwordRef, routeApproval,
                       routeContext, database, filePath, route, tls, color, readOnly, production, lastUsedAt))

// The front-end form: the stored form's keys in their order with `password` always null and
// `routeApproval` never present, then whether a non-empty password is stored.
struct DbConnectionView {
    std::string id;
    std::string name;
    Engine engine = Engine::postgres;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::optional<std::string> password;
    std::optional<sessions::SecretRef> passwordRef;
    std::optional<std::string> routeApproval;
    std::optional<std::string> database;
    std::optional<std::string> filePath;
    sessions::Route route;
    TlsMode tls = TlsMode::prefer;
    std::optional<std::string> color;
    bool readOnly = false;
    bool production = false;
    std::uint64_t lastUsedAt = 0;
    bool hasPassword = false;
};
BOOST_DESCRIBE_STRUCT(DbConnectionView, (),
                      (id, name, engine, host, port, username, password, passwordRef, routeApproval, database,
                       filePath, route, tls, color, readOnly, production, lastUsedAt, hasPassword))

}  // namespace quorv::db

namespace quorv::records {

template <>
struct record_traits<db::TlsMode> {
    static constexpr std::string_view name = "TlsMode";
};
template <>
struct record_traits<db::DbConnection> {
    static constexpr std::string_view name = "DbConnection";
    static constexpr std::string_view defaults[] = {"host", "port",     "username",   "route",
                                                    "tls",  "readOnly", "production", "lastUsedAt"};
    static constexpr records::alias aliases[] = {{"passwordRef", "password_ref"}};
    // `routeContext` is cleared before a connection is written (db/store), so it never is.
    static constexpr std::string_view omit_empty[] = {"passwordRef", "routeApproval", "routeContext"};
};
template <>
struct record_traits<db::DbConnectionView> {
    static constexpr std::string_view name = "DbConnectionView";
    static constexpr std::string_view omit_empty[] = {"passwordRef", "routeApproval"};
};

}  // namespace quorv::records
