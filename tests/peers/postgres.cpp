/*
 * Prepares a PostgreSQL data folder, launches the server on it and controls it until the object
 * goes away. start builds the command line once, then tries it with a new port per attempt until a
 * real query succeeds, and keeps the final argv_ so that restart can launch the same server again.
 * Both judge readiness through psql. The destructor and restart send SIGINT and wait before
 * Child::stop steps in. Files that root creates for the server are handed over with own, since the
 * server runs as postgres.
 */
#include "peers/postgres.hpp"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "peers/tls_keys.hpp"

namespace quorv::testpeers {
namespace {

const std::filesystem::path kBin = "/usr/lib/postgresql/15/bin";
const std::map<std::string, std::string> kEnv = {{"PATH", "/usr/lib/postgresql/15/bin:/usr/bin:/bin"},
                                                 {"LC_ALL", "C"}};

// Runs argv as the postgres user; a server also gets SIGINT (fast shutdown) when the test program
// that started it dies without stopping it.
std::vector<std::string> as_postgres(std::vector<std::string> argv, bool server = false) {
    std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres",
                                     "--init-groups"};
    // setpriv replaces itself with the program, so the child's pid is the server's own and signals
    // reach it directly. The option must stand before the program's name. Linux ties this signal
    // to the thread that forked, so the thread calling start or restart has to outlive the server.
    if (server) full.emplace_back("--pdeathsig=INT");
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

void own(const std::filesystem::path& path) {
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr || ::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " to the postgres user");
}

void must(const RunResult& result, const std::string& what) {
    if (result.status != 0) throw std::runtime_error(what + " failed: " + result.output);
}

}  // namespace

std::string postgres_skip_reason() {
    if (::geteuid() != 0) return "the PostgreSQL peer tests need root (to run the server as postgres)";
    if (!std::filesystem::exists(kBin / "postgres") || !std::filesystem::exists(kBin / "initdb"))
        return "PostgreSQL 15 is not installed";
    if (::getpwnam("postgres") == nullptr) return "there is no postgres user";
    return {};
}

std::filesystem::path PostgresServer::socket_file() const {
    return dir_->path() / (".s.PGSQL." + std::to_string(port_));
}

std::unique_ptr<PostgresServer> PostgresServer::start(PostgresOptions options) {
    std::unique_ptr<PostgresServer> pg(new PostgresServer());
    pg->dir_ = std::make_unique<TempDir>("quorv-pg");
    const auto& dir = pg->dir_->path();
    // mkdtemp makes the folder with mode 0700, so initdb, running as postgres, could not enter it
    // before this.
    own(dir);
    const auto pwfile = dir / "pw";
    std::ofstream(pwfile) << kPgPassword << "\n";
    own(pwfile);
    must(run(as_postgres({(kBin / "initdb").string(), "-D", (dir / "data").string(), "--auth=scram-sha-256",
                          "--pwfile=" + pwfile.string(), "-U", kPgUser, "--encoding=UTF8", "--locale=C",
                          "--no-sync"}),
             kEnv),
         "initdb");
    std::vector<std::string> argv = {(kBin / "postgres").string(),
                                     "-D",
                                     (dir / "data").string(),
                                     "-c",
                                     "listen_addresses=127.0.0.1",
                                     "-c",
                                     "unix_socket_directories=" + dir.string(),
                                     "-c",
                                     "fsync=off",
                                     "-c",
                                     "max_connections=60"};
    if (options.ssl) {
        const auto cert = dir / "server.crt";
        const auto key = dir / "server.key";
        write_rsa_key(key, "postgres");
        must(run({"openssl", "req", "-x509", "-key", key.string(), "-days", "2", "-subj", "/CN=127.0.0.1",
                  "-out", cert.string()},
                 kEnv),
             "openssl req");
        // The server refuses a private key that group or others can read, so the mode becomes 0600
        // before the key changes owner.
        std::filesystem::permissions(
            key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        own(cert);
        own(key);
        for (const std::string& setting : std::vector<std::string>{"ssl=on", "ssl_cert_file=" + cert.string(),
                                                                   "ssl_key_file=" + key.string()}) {
            argv.push_back("-c");
            argv.push_back(setting);
        }
    } else {
        argv.push_back("-c");
        argv.push_back("ssl=off");
    }
    // A port that another process takes between the choice and the start makes the server fail:
    // try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // argv itself stays without a port, so each attempt adds just its own. The log is appended
        // to, so the final error carries the output of the earlier attempts too.
        pg->port_ = free_port();
        auto with_port = argv;
        with_port.push_back("-c");
        with_port.push_back("port=" + std::to_string(pg->port_));
        const auto log = dir / "server.log";
        pg->argv_ = as_postgres(with_port, true);
        pg->server_ = Child::start(pg->argv_, kEnv, log);
        const auto end = std::chrono::steady_clock::now() + kPeerStartLimit;
        while (std::chrono::steady_clock::now() < end && pg->server_.running()) {
            // A query, not a bare connection, is the test: while starting up the server already
            // accepts connections but turns sessions away.
            if (pg->psql("SELECT 1").status == 0) return pg;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Still running here means the time ran out, which another port would not cure; a server
        // that exited goes on to the next attempt.
        if (pg->server_.running()) break;
    }
    throw std::runtime_error("PostgreSQL did not start: " + read_file(dir / "server.log"));
}

PostgresServer::~PostgresServer() {
    // Fast shutdown: the postmaster ends its backends and then itself.
    if (server_.pid() > 0) {
        ::kill(server_.pid(), SIGINT);
        const auto end = std::chrono::steady_clock::now() + kPeerStartLimit;
        while (server_.running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // stop begins with SIGTERM, which lets the server wait for its sessions to end, so it
        // comes only after SIGINT had its time. When running() has already reaped the process,
        // stop finds nothing to do.
        server_.stop();
    }
}

void PostgresServer::restart() {
    ::kill(server_.pid(), SIGINT);
    auto end = std::chrono::steady_clock::now() + kPeerStartLimit;
    while (server_.running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The old server must be gone before the next line: Child::start runs before the assignment
    // stops what server_ held, and two servers cannot share the port and data folder.
    server_.stop();
    server_ = Child::start(argv_, kEnv, dir_->path() / "server.log");
    end = std::chrono::steady_clock::now() + kPeerStartLimit;
    while (std::chrono::steady_clock::now() < end && server_.running()) {
        if (psql("SELECT 1").status == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("PostgreSQL did not start again: " + read_file(dir_->path() / "server.log"));
}

RunResult PostgresServer::psql(const std::string& sql, const std::string& database) const {
    auto env = kEnv;
    env["PGPASSWORD"] = kPgPassword;
    env["PGSSLMODE"] = "disable";
    // -A and -t leave bare values, so SELECT 1 gives "1" and a newline; error text lands in the
    // same output.
    return run({"/usr/bin/psql", "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                std::to_string(port_), "-U", kPgUser, "-d", database, "-c", sql},
               env);
}

}  // namespace quorv::testpeers
