#include "db/registry/engine_driver.hpp"

#include <array>
#include <utility>

#include "core/wipe.hpp"
#include "db/engine_record.hpp"
#include "db/mssql/mssql.hpp"
#include "db/registry/engine_settings.hpp"
#include "db/sqlite/sqlite_conn.hpp"

namespace quorv::db {

namespace asio = boost::asio;

namespace {

template <class T>
using DriverTask = asio::awaitable<Result<T>>;

Error driver_not_connected() {
    return make_error(Errc::not_found, std::string(kNotConnected));
}

Error driver_not_sql() {
    return make_error(Errc::invalid_argument, std::string(kNotSql));
}

asio::awaitable<Status> nothing_to_prepare(OpenDatabase&) {
    co_return ok_status();
}

// PostgreSQL: one pool per database, made with its first connection when a session first needs it.
DriverTask<std::unique_ptr<SqlConn>> postgres_connect(OpenDatabase& entry, const std::string& database) {
    std::shared_ptr<ConnPool> pool;
    {
        auto pools = co_await entry.pg_pools.lock();
        if (auto found = pools->find(database); found != pools->end()) {
            pool = found->second;
        } else {
            ConnFactory factory = pg_factory(pg_connect_options(entry, database), entry.password);
            QUORV_CO_TRY(
                std::unique_ptr<ConnPool> created,
                co_await ConnPool::create(std::move(factory), entry.pool_settings, entry.pool_timer));
            pool = std::shared_ptr<ConnPool>(std::move(created));
            pools->emplace(database, pool);
        }
    }
    co_return co_await pool->acquire();
}

// MySQL and MariaDB: one pool for the entry, whose sessions select their database with USE.
asio::awaitable<Status> mysql_prepare(OpenDatabase& entry) {
    ConnFactory factory = mysql_factory(mysql_connect_options(entry), entry.password);
    QUORV_CO_TRY(std::unique_ptr<ConnPool> pool,
                 co_await ConnPool::create(std::move(factory), entry.pool_settings, entry.pool_timer));
    entry.mysql_pool = std::move(pool);
    co_return ok_status();
}

DriverTask<std::unique_ptr<SqlConn>> mysql_connect(OpenDatabase& entry, const std::string&) {
    std::shared_ptr<ConnPool> pool = entry.mysql_pool;
    if (!pool) co_return driver_not_connected();
    co_return co_await pool->acquire();
}

// SQLite: the file, once one connection to it has worked; each session its own connection.
asio::awaitable<Status> sqlite_prepare(OpenDatabase& entry) {
    QUORV_CO_TRY(std::unique_ptr<SqliteConn> proof, co_await SqliteConn::open(entry.conn.filePath));
    proof.reset();
    entry.sqlite = entry.conn.filePath;
    co_return ok_status();
}

DriverTask<std::unique_ptr<SqlConn>> sqlite_connect(OpenDatabase& entry, const std::string&) {
    if (!entry.sqlite) co_return driver_not_connected();
    QUORV_CO_TRY(std::unique_ptr<SqliteConn> opened, co_await SqliteConn::open(entry.sqlite));
    co_return std::unique_ptr<SqlConn>(std::move(opened));
}

// SQL Server: a login of its own for each session.
DriverTask<std::unique_ptr<SqlConn>> mssql_connect(OpenDatabase& entry, const std::string& database) {
    mssql::ConnectSettings settings = mssql_connect_settings(entry, database);
    Result<std::unique_ptr<SqlConn>> opened = co_await mssql::connect(settings);
    wipe(settings.password);
    co_return opened;
}

// Redis has no SQL sessions.
asio::awaitable<Status> no_sql_prepare(OpenDatabase&) {
    co_return driver_not_sql();
}

DriverTask<std::unique_ptr<SqlConn>> no_sql_connect(OpenDatabase&, const std::string&) {
    co_return driver_not_sql();
}

// One line per engine, in the order of the enumeration.
constexpr auto kDrivers = std::to_array<EngineDriver>({
    {nothing_to_prepare, postgres_connect},
    {mysql_prepare, mysql_connect},
    {mysql_prepare, mysql_connect},
    {sqlite_prepare, sqlite_connect},
    {nothing_to_prepare, mssql_connect},
    {no_sql_prepare, no_sql_connect},
});
static_assert(kDrivers.size() == engine_count, "every engine has its driver");

}  // namespace

const EngineDriver& engine_driver(Engine engine) noexcept {
    return kDrivers[engine_index(engine)];
}

}  // namespace quorv::db
