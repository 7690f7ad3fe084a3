/*
 * Starts Redis servers on demand for the tests and builds the JSON that the tests send. Each
 * accessor fills its own global pointer on the first call and hands back the same server
 * afterwards, so data and ACL changes made by one test are visible to later ones. The pointers are
 * tested and set without a lock. The record and argument builders only join strings, and both
 * command helpers send identical arguments, differing in whether they expect an answer or a
 * refusal.
 */
#include "redis_fixture.hpp"

#include <cstdlib>
#include <stdexcept>

#include "support/skip_unless_ci.hpp"

namespace db_redis_test {

namespace {

std::unique_ptr<testpeers::RedisServer> g_plain;
std::unique_ptr<testpeers::RedisServer> g_password;
std::unique_ptr<testpeers::RedisServer> g_tls;
std::unique_ptr<testpeers::RedisCluster> g_cluster;

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// calls its TearDown after the last test.
const auto* const kRedisPeers = ::testing::AddGlobalTestEnvironment(new RedisPeers);

void must(const testpeers::RunResult& result, const std::string& what) {
    // The output is searched too, so a reply containing ERR throws even when the status is 0.
    if (result.status != 0 || result.output.find("ERR") != std::string::npos)
        throw std::runtime_error(what + ": " + result.output);
}

}  // namespace

void RedisPeers::TearDown() {
    g_cluster.reset();
    g_tls.reset();
    g_password.reset();
    g_plain.reset();
}

testpeers::RedisServer& RedisPeers::plain() {
    if (!g_plain) {
        g_plain = testpeers::RedisServer::start({});
        must(g_plain->cli(
                 {"ACL", "SETUSER", kAclUser, "on", std::string(">") + kAclPassword, "~*", "&*", "+@all"}),
             "ACL SETUSER alice");
        // A new ACL user may run nothing, so each permitted group or command is granted here.
        must(g_plain->cli({"ACL", "SETUSER", "reader", "on", ">reader-Pass", "~*", "+@read", "+@connection",
                           "+info", "+client"}),
             "ACL SETUSER reader");
        must(g_plain->cli(
                 {"ACL", "SETUSER", kAppUser, "on", std::string(">") + kAppPassword, "~app:*", "+@all"}),
             "ACL SETUSER app");
    }
    return *g_plain;
}

testpeers::RedisCluster& RedisPeers::cluster() {
    if (!g_cluster) g_cluster = testpeers::RedisCluster::start(3);
    return *g_cluster;
}

testpeers::RedisServer& RedisPeers::with_password() {
    if (!g_password) g_password = testpeers::RedisServer::start({.tls = false, .password = kRedisPassword});
    return *g_password;
}

testpeers::RedisServer& RedisPeers::tls() {
    if (!g_tls) {
        // The variable set below is process-wide, replaces any earlier value and stays set after
        // the server stops.
        g_tls = testpeers::RedisServer::start({.tls = true, .password = std::nullopt});
        ::setenv("SSL_CERT_FILE", g_tls->ca_file().c_str(), 1);
    }
    return *g_tls;
}

void RedisTest::SetUp() {
    if (auto reason = testpeers::redis_skip_reason(); !reason.empty()) QUORV_SKIP_UNLESS_CI(reason);
}

std::string RedisTest::redis_record(const std::string& id, std::uint16_t port, const std::string& fields) {
    // The extra members directly follow the port number, so empty fields still give valid JSON.
    return R"({"id":)" + quoted(id) + R"(,"name":"Redis","engine":"redis","host":"127.0.0.1","port":)" +
           std::to_string(port) + fields + "}";
}

std::string RedisTest::plain_record(const std::string& id, std::uint16_t port, const std::string& fields) {
    return redis_record(id, port, R"(,"tls":"disable")" + fields);
}

std::string RedisTest::command_args(const std::string& id, const std::string& line, bool confirmed, int db) {
    // For "well", "PING", false and 0 this gives
    // {"id":"well","db":0,"line":"PING","args":null,"confirmed":false}.
    return R"({"id":)" + quoted(id) + R"(,"db":)" + std::to_string(db) + R"(,"line":)" + quoted(line) +
           R"(,"args":null,"confirmed":)" + (confirmed ? "true" : "false") + "}";
}

json::value RedisTest::command(const std::string& id, const std::string& line, bool confirmed, int db) {
    return ok("db_redis_command", command_args(id, line, confirmed, db));
}

std::string RedisTest::command_refused(const std::string& id, const std::string& line, bool confirmed,
                                       int db) {
    return rejected("db_redis_command", command_args(id, line, confirmed, db));
}

}  // namespace db_redis_test
