// Test support: redis-server 7.0 on 127.0.0.1 in its own temporary folder, configured entirely on
// its command line (no persistence, the DEBUG command for local clients), either plain or TLS only
// with a certificate for kRedisTlsName and 127.0.0.1 signed by a CA made with openssl; and
// redis-cli against it. Dropping it stops the server (its own pid only) and removes the folder.
//
//   auto plain = RedisServer::start({});
//   auto tls = RedisServer::start({.tls = true, .password = "secret"});
//   tls->cli({"SET", "k", "v"});
//   auto nodes = RedisCluster::start(3);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

// The name the TLS server's certificate carries (besides 127.0.0.1).
inline constexpr const char* kRedisTlsName = "redis.quorv.test";

// Why Redis peer tests cannot run here ("" when they can): no redis-server, redis-cli or openssl.
std::string redis_skip_reason();

struct RedisOptions {
    bool tls = false;
    // --requirepass; none: no password.
    std::optional<std::string> password{};
    // --cluster-enabled yes: a node that serves no slots until a cluster is made of it.
    bool cluster = false;
    // --tls-auth-clients yes (TLS servers only): the server demands a client certificate.
    bool client_certificates = false;
    // TLS servers: the CA, certificate and key of this folder (another server's) instead of new
    // ones, so that one CA file verifies both.
    std::optional<std::filesystem::path> certificates_from{};
};

class RedisServer {
  public:
    // Throws std::runtime_error (with the server's log) when the server does not come up.
    static std::unique_ptr<RedisServer> start(RedisOptions options);
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The CA that signed the TLS certificate (set SSL_CERT_FILE to it); TLS servers only.
    std::filesystem::path ca_file() const;
    // redis-cli -h 127.0.0.1 -p <port> [--tls --cacert] [-a password] <args>, raw output.
    RunResult cli(const std::vector<std::string>& args) const;

  private:
    RedisServer() = default;
    std::unique_ptr<TempDir> dir_;
    RedisOptions options_;
    std::uint16_t port_ = 0;
    Child server_;
};

// Cluster nodes on 127.0.0.1 made into one cluster of masters (redis-cli --cluster create), the
// slots shared between them; started once every node reports cluster_state:ok.
class RedisCluster {
  public:
    // Throws std::runtime_error when a node does not come up or the cluster does not form.
    static std::unique_ptr<RedisCluster> start(int nodes);
    const std::vector<std::unique_ptr<RedisServer>>& nodes() const { return nodes_; }

  private:
    std::vector<std::unique_ptr<RedisServer>> nodes_;
};

}  // namespace quorv::testpeers
