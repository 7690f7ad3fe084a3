// The listing cache with a scripted source: one run for concurrent requests, refresh semantics,
// a settings change during a run, the lifetime, the search and the cap of 500.
#include "pwmanager/listing.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <atomic>
#include <chrono>

#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorv::pwmanager {
namespace {

namespace asio = boost::asio;
using std::chrono::seconds;

// Tests list_entries_cached and ListingCache with no client and no vault: ScriptedSource supplies
// the callbacks of a ListingSource, and ManualTime supplies the clock. Each run appends an entry
// named after its number, so an answer shows which run it came from, while the counter shows
// whether a run took place. Single requests block on the fixture's runtime through list(); the
// overlapping ones are spawned inside one block_on, which polls a counter until they have
// finished. The cache reads the time through a pointer to time_, so a test ages a listing by
// moving time_.now.
PassboltEntry cache_entry(int i, std::string name, std::optional<std::string> user = {},
                          std::optional<std::string> uri = {}) {
    return PassboltEntry{fmt::format("00000000-0000-4000-8000-{:012x}", i), std::move(name), std::move(user),
                         std::move(uri), std::nullopt};
}

// Suspends only the calling coroutine; the thread stays free for others, which the overlapping
// requests depend on.
asio::awaitable<void> pause(std::chrono::milliseconds ms) {
    asio::steady_timer t(co_await asio::this_coro::executor, ms);
    co_await t.async_wait(asio::use_awaitable);
}

// A source whose runs are counted, take `run_time` and answer `entries`.
struct ScriptedSource {
    // Atomic because runs are counted on the runtime's threads and read by the test's thread.
    std::atomic<int> runs{0};
    std::atomic<bool> enabled{true};
    std::atomic<int> generation{0};
    std::chrono::milliseconds run_time{0};
    std::vector<PassboltEntry> entries = {cache_entry(1, "one")};
    // Called after the run is counted and before its delay, so whatever it does falls in the
    // middle of the run. Empty means no hook.
    std::function<void()> during_run;

    // Each call gives a new ListingSource, but its callbacks point back to this object, so
    // separate requests share the counter and the script. The object must therefore outlive the
    // requests made with it.
    ListingSource source() {
        ListingSource s;
        s.load_settings =
            [this]() -> asio::awaitable<Result<std::shared_ptr<const PasswordManagerSettings>>> {
            auto settings = std::make_shared<PasswordManagerSettings>();
            settings->config.enabled = enabled.load();
            co_return std::shared_ptr<const PasswordManagerSettings>(std::move(settings));
        };
        // The same value for whatever settings are loaded, so requests from different sources meet
        // at one cache key; here a settings change is expressed by invalidate() alone.
        s.fingerprint = [](const PasswordManagerSettings&) { return std::uint64_t{42}; };
        s.fetch = [this](std::shared_ptr<const PasswordManagerSettings>)
            -> asio::awaitable<Result<std::vector<PassboltEntry>>> {
            // The number is kept in a local before the pause, so a run that overlaps another still
            // names its own entry.
            const int n = ++runs;
            if (during_run) during_run();
            co_await pause(run_time);
            // Works on a copy, so the script does not grow: a script of 5 entries gives 6 in each
            // run, the last being "zz run N".
            std::vector<PassboltEntry> out = entries;
            out.push_back(cache_entry(1000 + n, fmt::format("zz run {}", n)));
            co_return out;
        };
        return s;
    }
};

// Starts at the real time and then stands still until a test moves it. The clock holds a pointer
// to this object, which must stay where it is while the cache is in use.
struct ManualTime {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    ListingCache::Clock clock() {
        return [this] { return now; };
    }
};

// time_ must be declared before cache_, whose initializer takes its clock. rt_ comes last and so
// is destroyed first, before the cache and the source that its coroutines refer to.
class ListingCacheTest : public ::testing::Test {
  protected:
    ListingCacheTest() : rt_(2, 2) {}

    Result<std::vector<PassboltEntry>> list(std::optional<std::string> query = {}, bool refresh = false) {
        return rt_.block_on(list_entries_cached(cache_, src_.source(), std::move(query), refresh));
    }

    ManualTime time_;
    ListingCache cache_{time_.clock()};
    ScriptedSource src_;
    runtime::Runtime rt_;
};

TEST_F(ListingCacheTest, ConcurrentRequestsShareOneRun) {
    // Long enough for the second and third request to arrive while the first one's run is still
    // going.
    src_.run_time = std::chrono::milliseconds(300);
    std::vector<Result<std::vector<PassboltEntry>>> got;
    rt_.block_on([&]() -> asio::awaitable<void> {
        std::atomic<int> done{0};
        std::vector<std::optional<Result<std::vector<PassboltEntry>>>> slots(3);
        // The closure has a name because the coroutine frames refer to it; called as a temporary
        // in the loop, it would be gone before they finish.
        auto one = [&](int i) -> asio::awaitable<void> {
            auto r = co_await list_entries_cached(cache_, src_.source(), std::nullopt, false);
            // Each coroutine fills only its own slot of a vector that no longer changes size, and
            // counts itself done afterwards, so once done reaches 3 the slots are complete.
            slots[static_cast<std::size_t>(i)].emplace(std::move(r));
            ++done;
        };
        auto ex = co_await asio::this_coro::executor;
        for (int i = 0; i < 3; ++i) asio::co_spawn(ex, one(i), asio::detached);
        while (done < 3) co_await pause(std::chrono::milliseconds(20));
        for (auto& s : slots) got.push_back(std::move(*s));
    }());
    EXPECT_EQ(src_.runs.load(), 1);
    ASSERT_TRUE(got[0]);
    for (auto& g : got) {
        ASSERT_TRUE(g);
        // Equal down to the entry that carries the run's number, so the three answers stem from
        // the same run.
        EXPECT_EQ(*g, *got[0]);
    }
    // Typing in the picker: served from memory.
    for (const char* q : {"o", "on", "one"}) ASSERT_TRUE(list(q));
    EXPECT_EQ(src_.runs.load(), 1);
}

TEST_F(ListingCacheTest, RefreshRunsAgainAndARefreshDuringItTakesItsResult) {
    ASSERT_TRUE(list());
    // Makes the listing from run 1 ten seconds older than both refreshes. The clock then stands
    // still, so run 2 and the two refreshes share one time.
    time_.now += seconds(10);
    src_.run_time = std::chrono::milliseconds(400);
    std::optional<Result<std::vector<PassboltEntry>>> first, second;
    rt_.block_on([&]() -> asio::awaitable<void> {
        std::atomic<int> done{0};
        auto ex = co_await asio::this_coro::executor;
        // Named: the frames refer to the closures, which must outlive them.
        auto refresh_into =
            [&](std::optional<Result<std::vector<PassboltEntry>>>* out) -> asio::awaitable<void> {
            out->emplace(co_await list_entries_cached(cache_, src_.source(), std::nullopt, true));
            ++done;
        };
        asio::co_spawn(ex, refresh_into(&first), asio::detached);
        // Starts the second refresh about 100 ms into a run of 400 ms, so it arrives during the
        // run and not after it.
        co_await pause(std::chrono::milliseconds(100));
        asio::co_spawn(ex, refresh_into(&second), asio::detached);
        while (done < 2) co_await pause(std::chrono::milliseconds(20));
    }());
    // One run for the listing at the start and one for the two refreshes together.
    EXPECT_EQ(src_.runs.load(), 2);
    ASSERT_TRUE(*first);
    ASSERT_TRUE(*second);
    EXPECT_EQ(first->value().back().name, "zz run 2");
    EXPECT_EQ(**first, **second);
}

TEST_F(ListingCacheTest, ASettingsChangeDuringARunLeavesItUncached) {
    auto& log = test::LogCapture::get("info");
    log.clear();
    // Invalidates the cache while the fetch is under way, as a save of the settings would. The
    // caller still gets run 1's entries; they are just not kept.
    src_.during_run = [this] { cache_.invalidate(); };
    auto got = list();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->back().name, "zz run 1");
    EXPECT_EQ(log.count("pwmanager: a listing finished after the settings changed; not cached"), 1u);
    // With the hook gone, the next listing makes run 2 and is stored, and the one after it is
    // answered from memory.
    src_.during_run = nullptr;
    ASSERT_TRUE(list());
    EXPECT_EQ(src_.runs.load(), 2);
    ASSERT_TRUE(list());
    EXPECT_EQ(src_.runs.load(), 2);
}

TEST_F(ListingCacheTest, ListingsLiveThreeHundredSeconds) {
    ASSERT_TRUE(list());
    // At an age of 299.999 s the listing is still served; one more millisecond makes 300 s and it
    // has expired. The hit in between does not renew the lifetime, or the later request would find
    // a listing only 1 ms old.
    time_.now += seconds(299) + std::chrono::milliseconds(999);
    ASSERT_TRUE(list());
    EXPECT_EQ(src_.runs.load(), 1);
    time_.now += std::chrono::milliseconds(1);
    ASSERT_TRUE(list());
    EXPECT_EQ(src_.runs.load(), 2);
    cache_.invalidate();
    ASSERT_TRUE(list());
    EXPECT_EQ(src_.runs.load(), 3);
}

TEST_F(ListingCacheTest, SearchIgnoresCaseAndLooksAtNameUserAndAddress) {
    // Entries 1, 2 and 3 contain "web" in the name, the user and the address in turn; entries 4
    // and 5 do not contain it.
    src_.entries = {cache_entry(1, "My WEBsite"), cache_entry(2, "mail", "webmaster"),
                    cache_entry(3, "shop", std::nullopt, "https://Web.example.test"),
                    cache_entry(4, "none", "alice", "https://example.test"), cache_entry(5, "plain")};
    auto all = list();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 6u);
    // A query is trimmed first, and one of blanks alone counts as no query.
    auto blank = list("   ");
    ASSERT_TRUE(blank);
    EXPECT_EQ(*blank, *all);
    auto web = list("  Web ");
    ASSERT_TRUE(web);
    std::vector<std::string> names;
    for (const auto& e : *web) names.push_back(e.name);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(names, (std::vector<std::string>{"My WEBsite", "mail", "shop"}));
    auto plain = list("LAIN");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->size(), 1u);
    EXPECT_EQ(src_.runs.load(), 1);
}

TEST_F(ListingCacheTest, AtMostFiveHundredAreAnswered) {
    src_.entries.clear();
    for (int i = 0; i < 1200; ++i) src_.entries.push_back(cache_entry(i, fmt::format("entry {:04}", i)));
    auto got = list();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 500u);
    EXPECT_EQ(got->front().name, "entry 0000");
    EXPECT_EQ(got->back().name, "entry 0499");
    // Matches "entry 1000" to "entry 1199", which all lie beyond the first 500. Finding 200 shows
    // that the search covers the whole listing and the cap is applied to its result.
    auto some = list("entry 1");
    ASSERT_TRUE(some);
    EXPECT_EQ(some->size(), 200u);
}

TEST_F(ListingCacheTest, TurnedOffIsToldWithoutAnyRun) {
    // The settings are still loaded, as they hold the switch, but the request ends before fetch is
    // called.
    src_.enabled = false;
    auto got = list();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              "Password managers are turned off. Turn them on in Settings → Password managers.");
    EXPECT_EQ(src_.runs.load(), 0);
}

TEST_F(ListingCacheTest, StoreRespectsTheEpoch) {
    // A caller reads the epoch before it starts work and hands it in with the result; invalidate()
    // in between makes the store refuse that result.
    const std::uint64_t e = cache_.epoch();
    auto listing = std::make_shared<const std::vector<PassboltEntry>>();
    EXPECT_TRUE(cache_.store_listing(7, e, listing));
    EXPECT_EQ(cache_.cached_listing(7), listing);
    // The second argument asks for a listing no older than the given time; this one was stored a
    // second earlier, so it does not qualify.
    EXPECT_EQ(cache_.cached_listing(7, time_.now + seconds(1)), nullptr);
    cache_.invalidate();
    EXPECT_EQ(cache_.cached_listing(7), nullptr);
    EXPECT_FALSE(cache_.store_listing(7, e, listing));
    EXPECT_EQ(cache_.cached_listing(7), nullptr);
    // One lock per key: requests for the same settings queue behind each other, while those for
    // other settings do not wait.
    EXPECT_EQ(cache_.listing_lock(7), cache_.listing_lock(7));
    EXPECT_NE(cache_.listing_lock(7), cache_.listing_lock(8));
}

}  // namespace
}  // namespace quorv::pwmanager
