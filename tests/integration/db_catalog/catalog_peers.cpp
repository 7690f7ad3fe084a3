#include "catalog_peers.hpp"

#include <stdexcept>

#include "db/mysql/mysql_conn.hpp"
#include "db/postgres/pg_conn.hpp"
#include "peers/db_sessions.hpp"

namespace quorv::db::catalog_test {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CatalogPeers);

void psql_or_throw(const testpeers::PostgresServer& server, const std::string& sql,
                   const std::string& database) {
    auto done = server.psql(sql, database);
    if (done.status != 0) throw std::runtime_error("psql: " + done.output);
}

}  // namespace

void CatalogPeers::TearDown() {
    postgres_.reset();
    mariadb_.reset();
}

testpeers::PostgresServer& CatalogPeers::postgres() {
    if (!postgres_) {
        auto server = testpeers::PostgresServer::start({.ssl = false});
        psql_or_throw(*server, "CREATE DATABASE shop", "postgres");
        psql_or_throw(
            *server,
            "CREATE TABLE orders (id serial PRIMARY KEY, qty int, \"sta\"\"te\" text);"
            "COMMENT ON TABLE orders IS 'Orders';"
            "INSERT INTO orders (qty, \"sta\"\"te\") VALUES (1, 'open'), (2, 'shut'), (3, 'open');"
            "ANALYZE orders;"
            "CREATE TABLE events (at date) PARTITION BY RANGE (at);"
            "CREATE VIEW v_orders AS SELECT id, qty FROM orders WHERE qty > 1;"
            "CREATE MATERIALIZED VIEW m_orders AS SELECT count(*) AS n FROM orders;"
            "CREATE SEQUENCE s_seq;"
            "CREATE FUNCTION add(integer, integer) RETURNS integer LANGUAGE sql AS 'SELECT $1 + $2';"
            "CREATE FUNCTION scale(x integer) RETURNS integer LANGUAGE sql AS 'SELECT x * 2';"
            "CREATE FUNCTION total(VARIADIC nums integer[], OUT s integer) LANGUAGE sql AS "
            "'SELECT 0';"
            "CREATE SCHEMA \"O'Brien\";"
            "CREATE SCHEMA zeta;"
            "CREATE TABLE \"O'Brien\".x (a int);"
            "INSERT INTO \"O'Brien\".x VALUES (7);"
            "CREATE PROCEDURE \"O'Brien\".p_touch() LANGUAGE sql AS 'SELECT 1';",
            "postgres");
        postgres_ = std::move(server);
    }
    return *postgres_;
}

testpeers::Mariadb& CatalogPeers::mariadb() {
    if (!mariadb_) {
        auto server = testpeers::Mariadb::start({.tls = false});
        server->admin(
            "CREATE DATABASE shop;"
            "CREATE TABLE shop.t (id int PRIMARY KEY, `na``me` varchar(10)) COMMENT 'hello';"
            "CREATE TABLE shop.e (id int);"
            "INSERT INTO shop.t VALUES (1, 'a'), (2, 'b'), (3, 'c');"
            "CREATE VIEW shop.v AS SELECT id FROM shop.t;"
            "CREATE PROCEDURE shop.p() SELECT 1;"
            "CREATE FUNCTION shop.f() RETURNS int DETERMINISTIC RETURN 1;"
            "CREATE DATABASE `O'Brien`;"
            "CREATE TABLE `O'Brien`.x (a int);");
        mariadb_ = std::move(server);
    }
    return *mariadb_;
}

std::unique_ptr<SqlConn> CatalogCase::postgres_session(const std::string& database) {
    return testpeers::postgres_session(rt_, CatalogPeers::postgres(), database);
}

std::unique_ptr<SqlConn> CatalogCase::mariadb_session(const std::string& database) {
    return testpeers::mariadb_session(rt_, CatalogPeers::mariadb(), database);
}

}  // namespace quorv::db::catalog_test
