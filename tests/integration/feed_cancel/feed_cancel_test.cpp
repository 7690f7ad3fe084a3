// The recipe registry, the theme gallery and the plug-in marketplace fetches, through the real
// dispatcher, from a server that reads each request and never answers: the fetches hold every
// place of their page; the page gives them up (their dialog closed) and each answers
// "Cancelled." at once, its place goes to the call that waited for it, and its connection is
// closed long before the fetch's own time limit, so the blocking threads it held serve others.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/origin.hpp"
#include "peers/hostile_http.hpp"
#include "runtime/rwlock.hpp"
#include "support/test_app.hpp"

namespace quorv::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

struct FeedCase {
    const char* command;
    // The call's arguments for a feed at `base`; sets what the command reads from the state.
    std::function<std::string(state::AppState&, const std::string& base)> prepare;
};

std::string url_args(const std::string& url) {
    return json::serialize(json::object{{"url", url}});
}

const FeedCase kCases[] = {
    {"recipe_fetch_registry",
     [](state::AppState&, const std::string& base) { return url_args(base + "/recipes.json"); }},
    {"theme_fetch_registry",
     [](state::AppState&, const std::string& base) { return url_args(base + "/themes.json"); }},
    {"marketplace_fetch",
     [](state::AppState& state, const std::string& base) {
         state.plugin_registry_url = std::make_shared<runtime::RwLock<std::string>>(base + "/feed.json");
         return std::string("{}");
     }},
};

class FeedCancel : public ::testing::TestWithParam<FeedCase>, public TestApp {};

TEST_P(FeedCancel, AFetchGivenUpAnswersAtOnceFreesItsPlaceAndClosesItsConnection) {
    auto feed = testpeers::HostileHttp::on_loopback(testpeers::HostileAnswer::silent);
    const std::string args = GetParam().prepare(*state, feed->base_url());
    // As many places as blocking threads: each fetch holds one of both while it waits.
    const std::size_t places = shell->runtime().blocking_thread_count();
    auto page = std::make_shared<dispatch::CallOrigin>(places);
    std::vector<std::future<Answer>> stalled;
    for (std::size_t id = 1; id <= places; ++id)
        stalled.push_back(
            shell->invoke(GetParam().command, args, "main", page, 0, static_cast<std::int64_t>(id)).answer);
    // A call of the same page waits for a place behind them.
    auto waiting = shell->invoke("recipe_registry_url", "{}", "main", page, 0, 1000).answer;
    for (int i = 0; i < 3000 && feed->requests() < places; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(feed->requests(), places);
    ASSERT_EQ(page->running(), places);
    for (auto& answer : stalled) EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);

    // The dialog closes: the page gives up each fetch, which answers at once.
    for (std::size_t id = 1; id <= places; ++id) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(page->cancel(static_cast<std::int64_t>(id)));
        ASSERT_EQ(stalled[id - 1].wait_for(30s), std::future_status::ready);
        const Answer got = stalled[id - 1].get();
        EXPECT_FALSE(got.resolved);
        EXPECT_EQ(got.json, "\"Cancelled.\"");
    }
    // The call that waited got a place and its answer.
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(waiting.get().resolved);
    // Every fetch hung up on the feed: well within the fetches' own limit (30 s and more).
    for (int i = 0; i < 1500 && feed->ended() < places; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(feed->ended(), places);
    // And a call that needs a blocking thread gets one.
    auto listed = shell->invoke("recipe_list", "{}", "main", page, 0, 1001).answer;
    ASSERT_EQ(listed.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(listed.get().resolved);
    for (int i = 0; i < 3000 && page->running() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Feeds, FeedCancel, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.command; *c != 0; ++c)
        if (*c != '_') name += *c;
    return name;
});

}  // namespace
}  // namespace quorv::test
