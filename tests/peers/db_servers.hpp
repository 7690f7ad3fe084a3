// The PostgreSQL 15 cluster and the MariaDB server that the cases of one database test program
// share: each started without TLS on first use and stopped when the program ends. A program
// derives its environment from DbServers, naming itself, and may give static prepare_postgres /
// prepare_mariadb functions that set a fresh server up (they throw to fail the case) before any
// case sees it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "peers/mariadb.hpp"
#include "peers/postgres.hpp"

namespace quorv::testpeers {

// Runs `sql` through psql on `database`, throwing with psql's output when it fails.
inline void psql_or_throw(const PostgresServer& server, const std::string& sql, const std::string& database) {
    auto done = server.psql(sql, database);
    if (done.status != 0) throw std::runtime_error("psql: " + done.output);
}

template <class Program>
class DbServers : public ::testing::Environment {
  public:
    void TearDown() override {
        postgres_.reset();
        mariadb_.reset();
    }
    // Throw (failing the case) when the server does not come up or its set-up fails.
    static PostgresServer& postgres() {
        if (!postgres_) {
            auto server = PostgresServer::start({.ssl = false});
            Program::prepare_postgres(*server);
            postgres_ = std::move(server);
        }
        return *postgres_;
    }
    static Mariadb& mariadb() {
        if (!mariadb_) {
            auto server = Mariadb::start({.tls = false});
            Program::prepare_mariadb(*server);
            mariadb_ = std::move(server);
        }
        return *mariadb_;
    }

    // What a program that gives no set-up of its own gets: the server as it started.
    static void prepare_postgres(PostgresServer& /*server*/) {}
    static void prepare_mariadb(Mariadb& /*server*/) {}

  private:
    static inline std::unique_ptr<PostgresServer> postgres_;
    static inline std::unique_ptr<Mariadb> mariadb_;
};

}  // namespace quorv::testpeers
