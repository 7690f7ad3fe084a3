// A Redis server that goes silent beside a healthy one, through the real dispatcher as one page
// sends its calls: the stalled reads hold only that server's places, so the page's state reads and
// its calls to the healthy server are answered meanwhile; the page's cancel ends a read at once with
// "Cancelled." and gives its place back; and closing the silent connection answers at once and ends
// every read still waiting on it with a sentence.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/redis/client.hpp"
#include "dispatch/origin.hpp"
#include "peers/stall_proxy.hpp"
#include "redis_fixture.hpp"

namespace db_redis_test {
namespace {

using namespace std::chrono_literals;
using RedisSilentPeer = RedisTest;

// A JSON string of `text`.
std::string json_text(const std::string& text) {
    return json::serialize(json::string(text));
}

TEST_F(RedisSilentPeer, StalledReadsHoldOnlyTheirServerAndEndAtOnceOnCancelOrClose) {
    testpeers::RedisServer& redis = RedisPeers::plain();
    redis.cli({"SET", "silent-key", "v"});
    testpeers::StallProxy proxy(redis.port());
    connect("quiet", plain_record("quiet", proxy.port()));
    connect("well", plain_record("well", redis.port()));
    proxy.stall();

    auto page = std::make_shared<quorv::dispatch::CallOrigin>();
    const std::size_t places = quorv::dispatch::CallOrigin::kDefaultRunningLimit;
    const std::string get = R"({"id":"quiet","db":0,"key":"silent-key"})";
    std::vector<std::future<quorv::test::Answer>> gets;
    // One call at a time until the places are taken, so that calls 1 to 8 hold them and 9 and 10
    // wait, whatever order the runtime's threads would have taken them in.
    for (std::int64_t call = 1; call <= 10; ++call) {
        gets.push_back(shell->invoke("db_redis_get", get, "main", page, 0, call).answer);
        const std::size_t expected = std::min<std::size_t>(static_cast<std::size_t>(call), places);
        for (int i = 0; i < 3000 && page->running() < expected; ++i) std::this_thread::sleep_for(10ms);
    }
    for (int i = 0; i < 3000 && page->waiting() < 10 - places; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(page->running(), places);
    EXPECT_EQ(page->waiting(), 10 - places);

    // The page's state reads and its calls to the healthy server are answered meanwhile, well
    // within the 60 s the stalled reads may wait.
    auto listed = shell->invoke("db_list_connections", "{}", "main", page).answer;
    auto hosts = shell->invoke("ctr_hosts", "{}", "main", page).answer;
    std::vector<std::future<quorv::test::Answer>> pings;
    for (int i = 0; i < 10; ++i)
        pings.push_back(
            shell->invoke("db_redis_command", command_args("well", "PING", false, 0), "main", page).answer);
    ASSERT_EQ(listed.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(listed.get().resolved);
    ASSERT_EQ(hosts.wait_for(30s), std::future_status::ready);
    hosts.get();  // an answer, whatever the Containers switch says
    for (auto& ping : pings) {
        ASSERT_EQ(ping.wait_for(30s), std::future_status::ready);
        const quorv::test::Answer answer = ping.get();
        ASSERT_TRUE(answer.resolved) << answer.json;
        EXPECT_EQ(json::parse(answer.json).at("reply").at("text"), json::value("PONG")) << answer.json;
    }

    // The page gives up the last read, which waits for a place: it answers at once.
    EXPECT_TRUE(page->cancel(10));
    ASSERT_EQ(gets[9].wait_for(30s), std::future_status::ready);
    EXPECT_EQ(gets[9].get().json, json_text("Cancelled."));

    // The connection is closed: that answers at once, every read on the server ends with a sentence
    // that says so, and the one still waiting for a place finds the connection gone.
    auto closed = shell->invoke("db_disconnect", R"({"id":"quiet"})", "main", page).answer;
    ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(closed.get().resolved);
    for (std::int64_t call = 1; call <= 9; ++call) {
        SCOPED_TRACE(call);
        ASSERT_EQ(gets[call - 1].wait_for(30s), std::future_status::ready);
        const quorv::test::Answer answer = gets[call - 1].get();
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.json, json_text(call <= 8 ? std::string(quorv::db::redis::kClosedBeforeAnswer)
                                                   : std::string("Not connected")));
    }
    for (int i = 0; i < 3000 && (page->running() != 0 || page->waiting() != 0); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0U);
    EXPECT_EQ(page->waiting(), 0U);

    // A read that runs on the silent server, given up by the page: it answers at once.
    testpeers::StallProxy again(redis.port());
    connect("quiet", plain_record("quiet", again.port()));
    again.stall();
    auto running = shell->invoke("db_redis_get", get, "main", page, 0, 20).answer;
    for (int i = 0; i < 3000 && page->running() < 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(page->cancel(20));
    ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(running.get().json, json_text("Cancelled."));
    for (int i = 0; i < 3000 && page->running() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0U);
    ok("db_disconnect", R"({"id":"quiet"})");
    EXPECT_EQ(command("well", "PING").at("reply").at("text"), json::value("PONG"));
}

}  // namespace
}  // namespace db_redis_test
