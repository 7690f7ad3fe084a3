#include <gtest/gtest.h>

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
    rt.block_on([](std::shared_ptr<AppState> s) -> boost::asio::awaitable<void> {
        auto file = co_await s->pending_editor_file->lock();
        EXPECT_FALSE(file->has_value());
        file.unlock();
        auto share = co_await s->share_settings->read();
        EXPECT_FALSE(share->enabled);
        EXPECT_EQ(share->iceServers, share::default_ice_servers());
        share.unlock();
        auto url = co_await s->plugin_registry_url->read();
        EXPECT_TRUE(url->starts_with("https://")) << *url;
    }(state));
    EXPECT_FALSE(state->close_to_tray.load());
    EXPECT_EQ(state->data_dir(), home.data_dir());
}

TEST(AppState, DefaultDataDirectoryFollowsXdgDataHome) {
    test::TempHome home;
    EXPECT_EQ(AppState::create()->data_dir(), home.data_dir());
}

}  // namespace
}  // namespace quorv::state
