// Test support: a PostgreSQL 15 server on 127.0.0.1 in its own temporary folder: initdb with
// SCRAM passwords, a self-signed certificate made with openssl, its own port and socket folder,
// run as the system user postgres (initdb refuses root). Dropping it stops the server (fast
// shutdown, only its own pid) and removes the folder.
//
//   auto pg = PostgresServer::start();                 // ssl=on
//   auto plain = PostgresServer::start({.ssl = false}); // a server without TLS
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

// The superuser's name and password on every test server.
inline constexpr const char* kPgUser = "postgres";
inline constexpr const char* kPgPassword = "Qu0rv-pg-Pass!";

// Why PostgreSQL peer tests cannot run here ("" when they can): not root, no server binaries, no
// postgres user.
std::string postgres_skip_reason();

struct PostgresOptions {
    bool ssl = true;
};

class PostgresServer {
  public:
    // Throws std::runtime_error (with the server's log) when the server does not come up.
    static std::unique_ptr<PostgresServer> start(PostgresOptions options = {});
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The server's Unix socket (".s.PGSQL.<port>" in its socket folder).
    std::filesystem::path socket_file() const;
    // psql -X -A -t -c `sql` as the superuser over TCP (without TLS).
    RunResult psql(const std::string& sql, const std::string& database = "postgres") const;
    // A clean restart on the same port and data: fast shutdown (the server ends every session
    // with "terminating connection due to administrator command"), then the server again.
    void restart();

  private:
    PostgresServer() = default;
    std::vector<std::string> argv_;
    std::unique_ptr<TempDir> dir_;
    std::uint16_t port_ = 0;
    Child server_;
};

}  // namespace quorv::testpeers
