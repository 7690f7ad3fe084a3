// The page's list calls on an engine that never answers, through the real dispatcher: eight such
// calls hold every place of their page, and still another page's lock state, and this page's
// quick calls, are answered while they wait; the page cancels them (its host closed) and each
// answers "Cancelled." at once, giving its place back; and the back end's memory stays where it
// was. Closing the host ends the lists, and the changes and reads waiting beside them.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "container/call_closer.hpp"
#include "container/registry.hpp"
#include "dispatch/origin.hpp"
#include "engine_commands_support.hpp"
#include "engine_open_support.hpp"
#include "peers/hostile_http.hpp"

namespace quorv::containers_test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// What this process holds now, in bytes.
std::uint64_t resident_memory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

TEST(EngineHostileCommands, ListsStalledOnASilentEngineAreCancelledByThePageAndHoldNothingElse) {
    ScriptFolder bin;
    CommandApp commands;
    auto engine =
        testpeers::HostileHttp::on_unix_socket(bin.path() / "engine.sock", testpeers::HostileAnswer::silent);
    commands.register_engine("host-1", CommandApp::on_socket((bin.path() / "engine.sock").string()), false);
    auto& shell = *commands.app().shell;
    const std::uint64_t before = resident_memory();

    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::vector<std::string> lists = {"ctr_containers", "ctr_images", "ctr_volumes", "ctr_networks"};
    const std::size_t places = dispatch::CallOrigin::kDefaultRunningLimit;
    const std::string key = json::serialize(json::object{{"key", "host-1"}});
    std::vector<std::future<test::Answer>> stalled;
    for (std::size_t id = 1; id <= places; ++id)
        stalled.push_back(
            shell.invoke(lists[id % lists.size()], key, "main", page, 0, static_cast<std::int64_t>(id))
                .answer);
    ASSERT_EQ(page->running(), places);

    // Another page, and this page's quick calls, get their answers while every place is held.
    auto other = std::make_shared<dispatch::CallOrigin>();
    auto elsewhere = shell.invoke("vault_is_locked", "{}", "other", other).answer;
    ASSERT_EQ(elsewhere.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(elsewhere.get().json, "true");
    auto quick = shell.invoke("vault_is_locked", "{}", "main", page).answer;
    ASSERT_EQ(quick.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(quick.get().json, "true");
    // Every call has reached the engine, and none has an answer.
    for (int i = 0; i < 3000 && engine->requests() < places; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(engine->requests(), places);
    for (auto& answer : stalled) EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);

    // The host closes: the page cancels each call, which answers at once.
    for (std::size_t id = 1; id <= places; ++id) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(page->cancel(static_cast<std::int64_t>(id)));
        ASSERT_EQ(stalled[id - 1].wait_for(30s), std::future_status::ready);
        const auto got = stalled[id - 1].get();
        EXPECT_FALSE(got.resolved);
        EXPECT_EQ(got.json, "\"Cancelled.\"");
    }
    for (int i = 0; i < 3000 && page->running() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0U);
    // Eight stalled calls held no memory worth the name.
    EXPECT_LT(resident_memory(), before + 64 * 1024 * 1024);
}

// Closing the host ends its lists at once: ctr_close takes no place, answers while the lists hold
// every place of the engine, and each list answers that its host was closed.
TEST(EngineHostileCommands, ClosingTheHostEndsTheListsWaitingOnItsSilentEngine) {
    ScriptFolder bin;
    CommandApp commands;
    auto engine =
        testpeers::HostileHttp::on_unix_socket(bin.path() / "engine.sock", testpeers::HostileAnswer::silent);
    commands.register_engine("host-1", CommandApp::on_socket((bin.path() / "engine.sock").string()), false);
    auto& shell = *commands.app().shell;

    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::vector<std::string> lists = {"ctr_containers", "ctr_images", "ctr_volumes", "ctr_networks"};
    const std::size_t places = dispatch::CallOrigin::kDefaultRunningLimit;
    const std::string key = json::serialize(json::object{{"key", "host-1"}});
    std::vector<std::future<test::Answer>> stalled;
    for (std::size_t id = 1; id <= places + 2; ++id)
        stalled.push_back(
            shell.invoke(lists[id % lists.size()], key, "main", page, 0, static_cast<std::int64_t>(id))
                .answer);
    for (int i = 0; i < 3000 && engine->requests() < places; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(engine->requests(), places);

    auto closed = shell.invoke("ctr_close", key, "main", page).answer;
    ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(closed.get().resolved);
    for (std::size_t id = 1; id <= places + 2; ++id) {
        SCOPED_TRACE(id);
        ASSERT_EQ(stalled[id - 1].wait_for(30s), std::future_status::ready);
        const auto got = stalled[id - 1].get();
        EXPECT_FALSE(got.resolved);
        EXPECT_EQ(got.json,
                  json::serialize(json::string(id <= places ? std::string(container::kHostClosed)
                                                            : std::string(container::kNotConnected))));
    }
    for (int i = 0; i < 3000 && (page->running() != 0 || page->waiting() != 0); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0U);
    EXPECT_EQ(page->waiting(), 0U);
}

// Closing the host also ends the changes and reads other than the lists waiting on its silent
// engine (an action, a removal, the compose projects, a compose run, the scan for log files): each
// answers that its host was closed, and the engine sees every one of its clients hang up.
TEST(EngineHostileCommands, ClosingTheHostEndsTheChangesWaitingOnItsSilentEngine) {
    ScriptFolder bin;
    CommandApp commands;
    auto engine =
        testpeers::HostileHttp::on_unix_socket(bin.path() / "engine.sock", testpeers::HostileAnswer::silent);
    commands.register_engine("host-1", CommandApp::on_socket((bin.path() / "engine.sock").string()), false);
    auto& shell = *commands.app().shell;

    auto page = std::make_shared<dispatch::CallOrigin>();
    const std::vector<std::pair<std::string, json::object>> calls = {
        {"ctr_act", {{"key", "host-1"}, {"id", "web"}, {"action", "stop"}}},
        {"ctr_remove", {{"key", "host-1"}, {"kind", "image"}, {"id", "web"}}},
        {"ctr_projects", {{"key", "host-1"}}},
        {"ctr_compose", {{"key", "host-1"}, {"project", "shop"}, {"action", "up"}}},
        {"ctr_log_files", {{"key", "host-1"}, {"id", "web"}}},
    };
    ASSERT_LE(calls.size(), dispatch::CallOrigin::kDefaultRunningLimit);
    std::vector<std::future<test::Answer>> stalled;
    for (const auto& [name, args] : calls)
        stalled.push_back(shell.invoke(name, json::serialize(args), "main", page).answer);
    for (int i = 0; i < 3000 && engine->requests() < calls.size(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(engine->requests(), calls.size());
    for (auto& answer : stalled) EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);

    auto closed =
        shell.invoke("ctr_close", json::serialize(json::object{{"key", "host-1"}}), "main", page).answer;
    ASSERT_EQ(closed.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(closed.get().resolved);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].first);
        ASSERT_EQ(stalled[i].wait_for(30s), std::future_status::ready);
        const auto got = stalled[i].get();
        EXPECT_FALSE(got.resolved);
        EXPECT_EQ(got.json, json::serialize(json::string(std::string(container::kHostClosed))));
    }
    for (int i = 0; i < 3000 && engine->ended() < calls.size(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(engine->ended(), calls.size());
    for (int i = 0; i < 3000 && page->running() != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(page->running(), 0U);
}

}  // namespace
}  // namespace quorv::containers_test
