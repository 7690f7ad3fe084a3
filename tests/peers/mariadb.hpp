// Test support: a MariaDB server (mariadbd) on 127.0.0.1 with a free port, its own data folder
// and socket, made by mariadb-install-db. Anonymous accounts are dropped; the accounts are
//   u / kPassword           mysql_native_password, every privilege
//   ed / kEdPassword        ed25519 (auth_ed25519 installed)
// and the database "qt" exists. With `tls` the server has a self-signed certificate made with
// openssl; without it the server offers no TLS. Slow to start: a test binary starts each kind once.
//
//   auto db = Mariadb::start({.tls = true});
//   db->admin("CREATE TABLE qt.t (a INT)");   // as root over the socket, through the mariadb tool
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

// Why MariaDB tests cannot run here ("" when they can): a server or client program is missing.
std::string mariadb_skip_reason();

struct MariadbOptions {
    bool tls = true;
};

class Mariadb {
  public:
    static constexpr const char* kUser = "u";
    static constexpr const char* kPassword = "pw-of-u";
    static constexpr const char* kEdUser = "ed";
    static constexpr const char* kEdPassword = "pw-of-ed";

    // Installs, starts and sets up the server; throws when it does not come up.
    static std::unique_ptr<Mariadb> start(MariadbOptions options = {});
    ~Mariadb();
    Mariadb(const Mariadb&) = delete;
    Mariadb& operator=(const Mariadb&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& socket() const { return socket_; }
    // The server's process (for a benchmark that must stop it from a signal handler thread).
    pid_t pid() const { return child_.pid(); }
    // Runs `sql` as root with `mariadb --batch`; throws with the tool's output when it fails.
    std::string admin(const std::string& sql) const;
    // A clean restart on the same port and data: the server closes every session as it shuts
    // down (the client's next statement finds "server has gone away"), then it runs again.
    void restart();

  private:
    Mariadb() = default;
    std::vector<std::string> argv_;
    std::unique_ptr<TempDir> dir_;
    std::filesystem::path socket_;
    std::uint16_t port_ = 0;
    Child child_;
};

}  // namespace quorv::testpeers
