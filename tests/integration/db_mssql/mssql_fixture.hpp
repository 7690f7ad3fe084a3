// Test support for the SQL Server driver: a runtime, connection settings for a scripted TDS peer,
// and runs through the statement runner.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/conn/runner.hpp"
#include "db/mssql/mssql.hpp"
#include "peers/tds_script_server.hpp"
#include "runtime/runtime.hpp"

namespace quorv::db::mssql::test {

// Points at loopback and whatever port this server instance reports. With the default `prefer`,
// the same settings are used against peers with and without TLS.
inline ConnectSettings peer_settings(const testpeers::TdsScriptServer& server,
                                     Encryption encryption = Encryption::prefer) {
    ConnectSettings s;
    s.host = "127.0.0.1";
    s.port = server.port();
    s.user = "quorv";
    s.password = "secret";
    s.encryption = encryption;
    return s;
}

class MssqlTest : public ::testing::Test {
  protected:
    Result<std::unique_ptr<SqlConn>> connect_to(ConnectSettings settings) {
        return rt.block_on(mssql::connect(std::move(settings)));
    }
    // A failed connect records a non-fatal failure and returns null, so the caller must
    // ASSERT_TRUE on the pointer before dereferencing it.
    std::unique_ptr<SqlConn> connect_ok(const testpeers::TdsScriptServer& server) {
        auto conn = connect_to(peer_settings(server));
        EXPECT_TRUE(conn.ok()) << (conn.ok() ? "" : conn.message());
        return conn.ok() ? std::move(*conn) : nullptr;
    }
    Result<std::vector<QueryResult>> run(SqlConn& conn, const std::string& sql,
                                         std::uint64_t max_rows = 1000) {
        return rt.block_on(run_statements(conn, sql, max_rows));
    }

    // As a fixture member it outlives the connections that test bodies hold as locals, which are
    // destroyed before it.
    runtime::Runtime rt{2};
};

}  // namespace quorv::db::mssql::test
