#include "peers/redis.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "peers/tls_keys.hpp"

namespace quorv::testpeers {

namespace {

// Passed as the environment of each program run here, in place of the test's own variables.
const std::map<std::string, std::string> kEnv = {{"PATH", "/usr/bin:/bin"}};

void must(const RunResult& result, const std::string& what) {
    if (result.status != 0) throw std::runtime_error(what + " failed: " + result.output);
}

// The order matters: the CA's key and self-signed certificate come first, then the server's key
// and request, which the CA signs last. The certificates last two days, so they are made for a run
// and not to be kept.
void make_certificates(const std::filesystem::path& dir) {
    const std::string d = dir.string() + "/";
    write_rsa_key(dir / "ca.key", "redis-ca");
    must(run({"openssl", "req", "-x509", "-key", d + "ca.key", "-days", "2", "-subj", "/CN=Quorv Test CA",
              "-out", d + "ca.crt"},
             kEnv),
         "openssl req (CA)");
    write_rsa_key(dir / "server.key", "redis-server");
    must(run({"openssl", "req", "-new", "-key", d + "server.key", "-subj",
              std::string("/CN=") + kRedisTlsName, "-out", d + "server.csr"},
             kEnv),
         "openssl req (server)");
    std::ofstream(dir / "ext.cnf") << "subjectAltName=DNS:" << kRedisTlsName << ",IP:127.0.0.1\n";
    must(run({"openssl", "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.crt", "-CAkey", d + "ca.key",
              "-CAcreateserial", "-days", "2", "-extfile", d + "ext.cnf", "-out", d + "server.crt"},
             kEnv),
         "openssl x509");
}

}  // namespace

// Names the first program not found at its fixed path, for a test to give as its reason to skip.
std::string redis_skip_reason() {
    for (const char* tool : {"/usr/bin/redis-server", "/usr/bin/redis-cli", "/usr/bin/openssl"})
        if (!std::filesystem::exists(tool)) return std::string(tool) + " is not installed";
    return "";
}

std::unique_ptr<RedisServer> RedisServer::start(RedisOptions options) {
    std::unique_ptr<RedisServer> redis(new RedisServer());
    redis->options_ = options;
    redis->dir_ = std::make_unique<TempDir>("quorv-redis");
    const auto& dir = redis->dir_->path();
    // Reusing another directory's certificates lets several servers share one CA. The CA's key is
    // not copied, so nothing more can be signed from this directory. A missing file makes
    // copy_file throw.
    if (options.tls && options.certificates_from) {
        for (const char* file : {"ca.crt", "server.crt", "server.key"})
            std::filesystem::copy_file(*options.certificates_from / file, dir / file);
    } else if (options.tls) {
        make_certificates(dir);
    }
    const auto log = dir / "server.log";
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Another process can take the port between this call and the server's bind; the server
        // then exits and the next attempt picks a new port.
        redis->port_ = free_port();
        const std::string port = std::to_string(redis->port_);
        std::vector<std::string> argv = {"/usr/bin/redis-server",
                                         "--bind",
                                         "127.0.0.1",
                                         "--dir",
                                         dir.string(),
                                         "--save",
                                         "",
                                         "--appendonly",
                                         "no",
                                         "--enable-debug-command",
                                         "local",
                                         "--logfile",
                                         log.string(),
                                         "--daemonize",
                                         "no"};
        if (options.tls) {
            // Port 0 turns the plain listener off, so the chosen port speaks TLS only.
            for (const std::string& a :
                 {std::string("--port"), std::string("0"), std::string("--tls-port"), port,
                  std::string("--tls-cert-file"), (dir / "server.crt").string(),
                  std::string("--tls-key-file"), (dir / "server.key").string(),
                  std::string("--tls-auth-clients"), std::string(options.client_certificates ? "yes" : "no")})
                argv.push_back(a);
            // The CA file is what the server checks client certificates against, so it is needed
            // only when they are demanded.
            if (options.client_certificates) {
                argv.push_back("--tls-ca-cert-file");
                argv.push_back((dir / "ca.crt").string());
            }
        } else {
            argv.push_back("--port");
            argv.push_back(port);
        }
        if (options.password) {
            argv.push_back("--requirepass");
            argv.push_back(*options.password);
        }
        if (options.cluster) {
            // A bus port derived from the client port could pass 65535: 60000 + 10000 is 70000.
            // The node file lies in this server's own directory, as each node must keep its own.
            for (const std::string& a :
                 {std::string("--cluster-enabled"), std::string("yes"), std::string("--cluster-config-file"),
                  (dir / "nodes.conf").string(), std::string("--cluster-node-timeout"), std::string("5000"),
                  // Its bus on a free port of its own (not port + 10000).
                  std::string("--cluster-port"), std::to_string(free_port())})
                argv.push_back(a);
        }
        redis->server_ = Child::start(argv, kEnv);
        const auto end = std::chrono::steady_clock::now() + kPeerStartLimit;
        // Ends early when the server exits, so a lost port does not cost the whole time limit.
        while (std::chrono::steady_clock::now() < end && redis->server_.running()) {
            const RunResult pong = redis->cli({"PING"});
            // The text is checked as well as the status, because redis-cli can exit with 0 after
            // printing an error reply. A PONG shows that the TLS and password settings work too.
            if (pong.status == 0 && pong.output.find("PONG") != std::string::npos) return redis;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A server that still runs but never answered would not be helped by another port, so only
        // one that exited is tried again.
        if (redis->server_.running()) break;
    }
    throw std::runtime_error("redis-server did not start: " + read_file(log));
}

RedisServer::~RedisServer() {
    // Runs before the members are destroyed, so the server stops while its directory is still
    // held.
    server_.stop();
}

// Written only for a server with TLS; without it the path names a file that start() did not
// create.
std::filesystem::path RedisServer::ca_file() const {
    return dir_->path() / "ca.crt";
}

// Connects with the options the server was started with, so callers pass just the command, such as
// {"PING"}. The caller checks the result; a failed command does not throw here.
RunResult RedisServer::cli(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/redis-cli", "--no-auth-warning", "-h", "127.0.0.1", "-p",
                                     std::to_string(port_)};
    if (options_.tls) {
        argv.push_back("--tls");
        argv.push_back("--cacert");
        argv.push_back(ca_file().string());
        // A server that demands a client certificate takes its own (the CA signed it).
        if (options_.client_certificates) {
            for (const char* a : {"--cert", "server.crt", "--key", "server.key"}) {
                const std::string arg(a);
                // Options stay as they are and file names get the directory in front: "--cert" is
                // kept, "server.crt" becomes its full path.
                argv.push_back(arg.starts_with("--") ? arg : (dir_->path() / arg).string());
            }
        }
    }
    if (options_.password) {
        argv.push_back("-a");
        argv.push_back(*options_.password);
    }
    // The command goes last, since redis-cli takes everything from the first non-option argument
    // on as the command.
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, kEnv);
}

// Redis needs at least three masters and no replicas are asked for, so `nodes` must be 3 or more;
// with fewer, the create step fails and this throws. The servers already started are then stopped
// as the cluster object is destroyed.
std::unique_ptr<RedisCluster> RedisCluster::start(int nodes) {
    std::unique_ptr<RedisCluster> cluster(new RedisCluster());
    std::vector<std::string> create = {"/usr/bin/redis-cli", "--cluster", "create"};
    for (int i = 0; i < nodes; ++i) {
        // Returns once the node answers a ping, so all of them are up before the create command
        // contacts them.
        cluster->nodes_.push_back(
            RedisServer::start({.tls = false, .password = std::nullopt, .cluster = true}));
        create.push_back("127.0.0.1:" + std::to_string(cluster->nodes_.back()->port()));
    }
    // Accepts the proposed slot layout, which redis-cli would otherwise ask about on its input.
    create.push_back("--cluster-yes");
    must(run(create, kEnv), "redis-cli --cluster create");
    // One deadline for all nodes together, not one for each.
    const auto end = std::chrono::steady_clock::now() + kPeerStartLimit;
    for (const auto& node : cluster->nodes_) {
        for (;;) {
            // Each node is asked, because nodes learn the cluster's state from one another and one
            // may report ok before the rest do.
            if (node->cli({"CLUSTER", "INFO"}).output.find("cluster_state:ok") != std::string::npos) break;
            if (std::chrono::steady_clock::now() > end)
                throw std::runtime_error("the Redis cluster did not form: " +
                                         node->cli({"CLUSTER", "INFO"}).output);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return cluster;
}

}  // namespace quorv::testpeers
