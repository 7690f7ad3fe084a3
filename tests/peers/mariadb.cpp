/*
 * Installs and runs a throwaway MariaDB server. start() creates a data folder, builds the argument
 * list, launches the daemon on a free port and then creates the test accounts through admin(). The
 * final arguments are kept in argv_, so restart() brings back the same port and data. admin() logs
 * in as root over the Unix socket, which is why start() waits for the socket as well as the TCP
 * port.
 */
#include "peers/mariadb.hpp"

#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "peers/tls_keys.hpp"

namespace quorv::testpeers {
namespace {

// Used by both the skip check and start(), so the path that was checked is the one that gets
// launched.
constexpr const char* kServer = "/usr/sbin/mariadbd";

}  // namespace

std::string mariadb_skip_reason() {
    // Asks for permission to execute, not mere existence, and reports the first program that
    // fails.
    for (const char* program :
         {"/usr/bin/mariadb-install-db", kServer, "/usr/bin/mariadb", "/usr/bin/openssl"})
        if (::access(program, X_OK) != 0) return std::string(program) + " is not installed";
    return {};
}

std::unique_ptr<Mariadb> Mariadb::start(MariadbOptions options) {
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<Mariadb> db(new Mariadb());
    db->dir_ = std::make_unique<TempDir>("quorv-mariadb");
    const auto& dir = db->dir_->path();
    const auto data = dir / "data";
    db->socket_ = dir / "mysqld.sock";
    // Temporary files in the server's own folder: two servers set up at once (two test programs)
    // collided on the names they made in /tmp.
    const auto tmp = dir / "tmp";
    // The install script and the server are both pointed at this folder, so it has to exist before
    // either runs.
    std::filesystem::create_directories(tmp);

    // --no-defaults must come first among the options and keeps the machine's own option files
    // out. The "normal" method gives root an ordinary account with an empty password, which lets
    // admin() connect without one.
    auto install = run({"/usr/bin/mariadb-install-db", "--no-defaults", "--user=root",
                        "--auth-root-authentication-method=normal", "--skip-test-db",
                        "--datadir=" + data.string(), "--tmpdir=" + tmp.string()});
    if (install.status != 0) throw std::runtime_error("mariadb-install-db failed: " + install.output);

    // The server refuses to run as root unless --user=root says so. The port is missing on
    // purpose: it is added for each attempt below.
    std::vector<std::string> argv{kServer,
                                  "--no-defaults",
                                  "--user=root",
                                  "--datadir=" + data.string(),
                                  "--tmpdir=" + tmp.string(),
                                  "--bind-address=127.0.0.1",
                                  "--socket=" + db->socket_.string(),
                                  "--pid-file=" + (dir / "mysqld.pid").string(),
                                  "--log-error=" + (dir / "error.log").string(),
                                  "--skip-log-bin",
                                  "--skip-name-resolve",
                                  "--innodb-buffer-pool-size=32M",
                                  "--innodb-log-file-size=8M",
                                  "--max-connections=64"};
    if (options.tls) {
        const auto cert = dir / "cert.pem";
        const auto key = dir / "key.pem";
        // The key must be on disk first, since openssl req signs the certificate with it. The
        // certificate's name is the address the server binds.
        write_rsa_key(key, "mariadb");
        auto made = run({"/usr/bin/openssl", "req", "-x509", "-key", key.string(), "-days", "2", "-subj",
                         "/CN=127.0.0.1", "-out", cert.string()});
        if (made.status != 0) throw std::runtime_error("openssl req failed: " + made.output);
        argv.push_back("--ssl-cert=" + cert.string());
        argv.push_back("--ssl-key=" + key.string());
    } else {
        // TLS is turned off explicitly instead of relying on the absence of a certificate.
        argv.push_back("--skip-ssl");
    }

    // A port taken by someone else between the probe and the bind: try another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        db->port_ = free_port();
        // Each attempt extends a fresh copy, so a second try does not carry two --port options.
        auto with_port = argv;
        with_port.push_back("--port=" + std::to_string(db->port_));
        db->child_ = Child::start(with_port, {}, dir / "stdout.log");
        db->argv_ = with_port;
        if (wait_listening(db->port_)) break;
        db->child_.stop();
        // Zero marks a failed attempt. If the third one fails too, the check after the loop sees
        // it and throws.
        db->port_ = 0;
    }
    if (db->port_ == 0) throw std::runtime_error("mariadbd did not start: " + read_file(dir / "error.log"));
    // The server listens on its TCP port before its socket, and binds the socket (the file
    // appears) before it listens there: on a loaded machine the root account's first connection
    // was refused in between.
    if (!wait_accepting(db->socket_))
        throw std::runtime_error("mariadbd did not accept connections on its socket: " +
                                 read_file(dir / "error.log"));

    // An anonymous account at localhost would be matched ahead of 'u'@'%' for local logins,
    // because the more specific host wins. FLUSH PRIVILEGES is needed after the direct DELETE, as
    // the server keeps its grants in memory. The ed25519 plugin has to be installed before an
    // account can name it.
    db->admin(std::string("DROP USER IF EXISTS ''@'localhost';") +
              "DELETE FROM mysql.global_priv WHERE User='';"
              "FLUSH PRIVILEGES;"
              "CREATE USER '" +
              kUser + "'@'%' IDENTIFIED BY '" + kPassword +
              "';"
              "GRANT ALL ON *.* TO '" +
              kUser +
              "'@'%';"
              "INSTALL SONAME 'auth_ed25519';"
              "CREATE USER '" +
              kEdUser + "'@'%' IDENTIFIED VIA ed25519 USING PASSWORD('" + kEdPassword +
              "');"
              "GRANT ALL ON *.* TO '" +
              kEdUser +
              "'@'%';"
              "CREATE DATABASE qt;");
    return db;
}

void Mariadb::restart() {
    // The old process has to go first: the new one takes over its port, socket and data folder.
    child_.stop();
    child_ = Child::start(argv_, {}, dir_->path() / "stdout.log");
    if (!wait_listening(port_) || !wait_accepting(socket_))
        throw std::runtime_error("mariadbd did not start again: " + read_file(dir_->path() / "error.log"));
}

Mariadb::~Mariadb() {
    child_.stop();
}

std::string Mariadb::admin(const std::string& sql) const {
    // Batch mode without column names gives bare rows, tab between columns: SELECT 1 yields just
    // the line "1".
    auto result = run({"/usr/bin/mariadb", "--no-defaults", "--batch", "--skip-column-names", "-uroot",
                       "--socket=" + socket_.string(), "-e", sql});
    if (result.status != 0) throw std::runtime_error("mariadb -e failed: " + result.output);
    return result.output;
}

}  // namespace quorv::testpeers
