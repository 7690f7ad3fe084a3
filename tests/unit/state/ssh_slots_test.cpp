// The SSH slots of the application state: the live-connection table, the host identity file in
// the data directory, and the event relay that connection code sends through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "ssh/hostkeys/store.hpp"
#include "ssh/log/connection_log.hpp"
#include "state/app_state.hpp"
#include "state/ssh_env.hpp"
#include "support/temp_home.hpp"

namespace quorv::state {
namespace {

TEST(AppStateSsh, TheConnectEnvironmentIsTheStatesOwn) {
    test::TempHome home;
    auto state = AppState::create(home.data_dir());
    runtime::Runtime rt(2, 2);
    rt.block_on([](std::shared_ptr<AppState> s) -> boost::asio::awaitable<void> {
        EXPECT_TRUE((co_await s->ssh_connections->lock())->empty());
    }(state));
    EXPECT_EQ(state->host_identities->path(), home.data_dir() / "ssh" / "known_hosts.json");

    const auto env = ssh_connect_env(*state, &rt);
    EXPECT_EQ(env.prompter, state->prompter.get());
    EXPECT_EQ(env.host_store, state->host_identities);
    EXPECT_EQ(env.logs, state->connection_logs.get());
    EXPECT_EQ(env.runtime, &rt);
    const auto routes = route_env(*state);
    EXPECT_EQ(routes.vault, state->vault_lock);
    EXPECT_EQ(routes.connections, state->ssh_connections);
}

TEST(AppStateSsh, EventsReachTheFrontEndOnceSetupConnectsIt) {
    test::TempHome home;
    auto state = AppState::create(home.data_dir());
    const prompts::Announcer events = ssh_connect_env(*state).events;
    ASSERT_TRUE(events);
    // Before setup: nothing to send to.
    EXPECT_FALSE(events("", "ssh-weak-kex", "{}").ok());

    std::vector<std::string> sent;
    state->events->connect([&sent](std::string_view window, std::string_view event, std::string payload) {
        sent.push_back(std::string(window) + "|" + std::string(event) + "|" + payload);
        return Status{};
    });
    EXPECT_TRUE(events("", "ssh-hostkey-refused", R"({"host":"h"})").ok());
    EXPECT_TRUE(events("main", "ssh-weak-kex", "{}").ok());
    EXPECT_EQ(sent,
              (std::vector<std::string>{R"(|ssh-hostkey-refused|{"host":"h"})", "main|ssh-weak-kex|{}"}));

    // An announcer kept past the state sends nothing and does not crash.
    state.reset();
    EXPECT_FALSE(events("", "ssh-weak-kex", "{}").ok());
    EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace quorv::state
