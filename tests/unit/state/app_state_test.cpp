/*
 * Checks the defaults of a new AppState, the per-type slots it makes on demand, and the data
 * directory it picks when given none. Each test builds its state on a temporary home.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "share/ice.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"

namespace quorv::state {
namespace {

TEST(AppState, StartsEmptyWithSharingOffAndTheDefaultServers) {
    test::TempHome home;
    auto state = AppState::create(home.data_dir());
    runtime::Runtime rt(2, 2);
    // The state is a parameter, not a capture, because a coroutine keeps its parameters in its own
    // frame while captures live in the lambda object.
    rt.block_on([](std::shared_ptr<AppState> s) -> boost::asio::awaitable<void> {
        auto share = co_await s->share_settings->read();
        EXPECT_FALSE(share->enabled);
        EXPECT_EQ(share->iceServers, share::default_ice_servers());
        // Gives the settings lock back before the coroutine waits for the next one.
        share.unlock();
        auto url = co_await s->plugin_registry_url->read();
        EXPECT_TRUE(url->starts_with("https://")) << *url;
    }(state));
    EXPECT_FALSE(state->close_to_tray.load());
    EXPECT_EQ(state->data_dir(), home.data_dir());
}

// An area's state: made on first use from the state it lives in or by default, one per type, the
// same object for every later use and every thread.
struct CountingSlot {
    explicit CountingSlot(AppState& state) : data_dir(state.data_dir()) { ++made; }
    std::filesystem::path data_dir;
    static inline std::atomic<int> made{0};
};
struct PlainSlot {
    int value = 7;
};

TEST(AppState, AnAreasSlotIsMadeOnFirstUseOncePerTypeAndKept) {
    test::TempHome home;
    auto state = AppState::create(home.data_dir());
    // The counter is static and never reset, so this needs a process in which no CountingSlot was
    // made earlier.
    EXPECT_EQ(CountingSlot::made.load(), 0);
    std::vector<CountingSlot*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element of a vector sized beforehand, so the writes need no lock.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &state->slot<CountingSlot>(); });
    for (auto& t : threads) t.join();
    for (CountingSlot* slot : seen) EXPECT_EQ(slot, seen.front());
    EXPECT_EQ(seen.front()->data_dir, home.data_dir());
    EXPECT_EQ(&state->slot<CountingSlot>(), seen.front());

    PlainSlot& plain = state->slot<PlainSlot>();
    EXPECT_EQ(plain.value, 7);
    plain.value = 9;
    EXPECT_EQ(state->slot<PlainSlot>().value, 9);

    // Another state has slots of its own.
    auto other = AppState::create(home.data_dir());
    EXPECT_EQ(other->slot<PlainSlot>().value, 7);
}

TEST(AppState, DefaultDataDirectoryFollowsXdgDataHome) {
    test::TempHome home;
    EXPECT_EQ(AppState::create()->data_dir(), home.data_dir());
}

}  // namespace
}  // namespace quorv::state
