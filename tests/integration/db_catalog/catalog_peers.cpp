/*
 * Fills the shared PostgreSQL and MariaDB servers with the objects the catalogue cases browse, and
 * opens driver sessions on them. Names holding a quote, a backtick or an apostrophe are there on
 * purpose, so that wrong quoting in a catalogue query shows up as a failure. The cases compare
 * exact names and counts, so a change to these objects has to be matched there.
 */
#include "catalog_peers.hpp"

#include "db/mysql/mysql_conn.hpp"
#include "db/postgres/pg_conn.hpp"
#include "peers/db_sessions.hpp"

namespace quorv::db::catalog_test {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CatalogPeers);

}  // namespace

void CatalogPeers::prepare_postgres(testpeers::PostgresServer& server) {
    // Sent on its own because PostgreSQL refuses CREATE DATABASE inside a transaction, and several
    // statements sent as one text run as one.
    testpeers::psql_or_throw(server, "CREATE DATABASE shop", "postgres");
    // The doubled quotes make a column named sta"te. ANALYZE follows the INSERT so that the stored
    // row estimate reflects the three rows.
    testpeers::psql_or_throw(
        server,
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
}

// Names are qualified because no database is chosen here. The shop database holds two tables, a
// view, a procedure and a function, the five objects the listing cases expect.
void CatalogPeers::prepare_mariadb(testpeers::Mariadb& server) {
    server.admin(
        "CREATE DATABASE shop;"
        "CREATE TABLE shop.t (id int PRIMARY KEY, `na``me` varchar(10)) COMMENT 'hello';"
        "CREATE TABLE shop.e (id int);"
        "INSERT INTO shop.t VALUES (1, 'a'), (2, 'b'), (3, 'c');"
        "CREATE VIEW shop.v AS SELECT id FROM shop.t;"
        "CREATE PROCEDURE shop.p() SELECT 1;"
        "CREATE FUNCTION shop.f() RETURNS int DETERMINISTIC RETURN 1;"
        "CREATE DATABASE `O'Brien`;"
        "CREATE TABLE `O'Brien`.x (a int);");
}

std::unique_ptr<SqlConn> CatalogCase::postgres_session(const std::string& database) {
    // The testpeers:: prefix is needed: the plain name would find this member itself.
    return testpeers::postgres_session(rt_, CatalogPeers::postgres(), database);
}

std::unique_ptr<SqlConn> CatalogCase::mariadb_session(const std::string& database) {
    return testpeers::mariadb_session(rt_, CatalogPeers::mariadb(), database);
}

}  // namespace quorv::db::catalog_test
