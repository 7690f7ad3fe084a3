/*
 * Fills an entry from the request, has the engine's driver prepare it, then opens a first session,
 * so a returned entry has already logged in once. A failure in either step closes the entry and
 * returns that step's error. Detection asks for a session with the same owner and database and
 * reads the server through it.
 */
#include "db/registry/open_database.hpp"

#include <utility>

#include "core/wipe.hpp"
#include "db/catalog/catalog.hpp"
#include "db/registry/engine_driver.hpp"
#include "db/registry/sessions.hpp"

namespace quorv::db {

namespace asio = boost::asio;

asio::awaitable<Result<std::shared_ptr<OpenDatabase>>> open_database(OpenRequest request) {
    auto entry = std::make_shared<OpenDatabase>();
    entry->conn = std::move(request.conn);
    // Resetting alone would free the text without overwriting it.
    if (entry->conn.password) wipe(*entry->conn.password);
    entry->conn.password.reset();
    entry->password = std::make_shared<const crypto::SecretBytes>(std::move(request.password));
    entry->tunnel = std::move(request.tunnel);
    entry->host = std::move(request.host);
    entry->port = request.port;
    entry->pool_settings = request.pool_settings;
    entry->pool_timer = request.pool_timer ? std::move(request.pool_timer) : system_pool_timer();
    // Host, port, password and pool settings must be set by now: the MySQL driver builds its pool
    // from them here. For PostgreSQL this does nothing, so a wrong password first shows in the
    // session below.
    Status prepared = co_await engine_driver(entry->conn.engine).prepare(*entry);
    if (prepared) {
        Result<std::shared_ptr<SessionConn>> meta =
            co_await open_sql_connection(*entry, default_database(entry->conn), std::string(kMetaOwner));
        if (meta) co_return entry;
        prepared = std::move(meta).error();
    }
    co_await close_database(*entry);
    co_return std::move(prepared).error();
}

asio::awaitable<Result<DetectResult>> detect_server(OpenDatabase& entry) {
    DetectResult detected;
    detected.engine = entry.conn.engine;
    detected.defaultDatabase = default_database(entry.conn);
    QUORV_CO_TRY(std::shared_ptr<SessionConn> session,
                 co_await open_sql_connection(entry, detected.defaultDatabase, std::string(kMetaOwner)));
    // Held until the return, so both reads run on one connection with no other holder between
    // them.
    auto conn = co_await session->conn.lock();
    if (!*conn) co_return make_error(Errc::not_found, std::string(kNotConnected));
    QUORV_CO_TRY(detected.server, co_await server_info(**conn, entry.conn.engine));
    QUORV_CO_TRY(detected.databases, co_await list_databases(**conn, entry.conn.engine));
    co_return detected;
}

}  // namespace quorv::db
