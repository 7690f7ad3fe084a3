// What the Redis cases share: the Redis servers (started once for the program, on first use), the
// connection records for them, and the commands' arguments.
#pragma once

#include <memory>
#include <string>

#include "fixture.hpp"
#include "peers/fake_resp.hpp"
#include "peers/redis.hpp"

namespace db_redis_test {

using namespace db_registry_test;

inline constexpr const char* kRedisPassword = "Qu0rv-redis-Pass!";
inline constexpr const char* kAclUser = "alice";
inline constexpr const char* kAclPassword = "alice-Pass";
// An ACL user who may run every command on the keys "app:*" only.
inline constexpr const char* kAppUser = "app";
inline constexpr const char* kAppPassword = "app-Pass";

class RedisPeers : public ::testing::Environment {
  public:
    void TearDown() override;
    // No password; ACL users kAclUser (every command), "reader" (read commands only) and
    // kAppUser (every command, keys "app:*" only).
    static testpeers::RedisServer& plain();
    // --requirepass kRedisPassword.
    static testpeers::RedisServer& with_password();
    // TLS only; SSL_CERT_FILE is set to its CA once it has started.
    static testpeers::RedisServer& tls();
    // Three cluster nodes made into one cluster.
    static testpeers::RedisCluster& cluster();
};

class RedisTest : public DbRegistryTest {
  public:
    void SetUp() override;
    // A redis record for 127.0.0.1:`port` (`fields`: more JSON members, each with a leading comma).
    static std::string redis_record(const std::string& id, std::uint16_t port,
                                    const std::string& fields = "");
    // The same with "tls":"disable".
    static std::string plain_record(const std::string& id, std::uint16_t port,
                                    const std::string& fields = "");
    // db_redis_command's answer for `line` on database `db`.
    json::value command(const std::string& id, const std::string& line, bool confirmed = false, int db = 0);
    std::string command_refused(const std::string& id, const std::string& line, bool confirmed = false,
                                int db = 0);
    static std::string command_args(const std::string& id, const std::string& line, bool confirmed, int db);
};

}  // namespace db_redis_test
