#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include <future>

#include "runtime/runtime.hpp"
#include "shell/assets.hpp"
#include "shell/server.hpp"
#include "shell/single_instance.hpp"
#include "support/temp_home.hpp"

namespace quorv::shell {
namespace {

TEST(SavedPort, ReadsOnlyValidPorts) {
    test::TempHome home;
    const auto file = home.root() / "shell-port";
    EXPECT_EQ(read_saved_port(file), std::nullopt);
    const std::pair<std::string, std::optional<std::uint16_t>> cases[] = {
        {"4321\n", 4321},       {"65535", 65535},   {"0", std::nullopt},  {"65536", std::nullopt},
        {"12ab", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        test::write_file(file, text);
        EXPECT_EQ(read_saved_port(file), expected) << text;
    }
}

TEST(SavedPort, ReusedAtTheNextLaunchAndReplacedWhenTaken) {
    test::TempHome home;
    runtime::Runtime rt(2, 1);
    const auto file = home.data_dir() / "shell-port";
    std::uint16_t first = 0;
    {
        Server server(rt.executor(), AssetTable(embedded_assets()));
        ASSERT_TRUE(server.listen(file));
        first = server.port();
        EXPECT_NE(first, 0);
        EXPECT_EQ(read_saved_port(file), first);
    }
    {
        Server server(rt.executor(), AssetTable(embedded_assets()));
        ASSERT_TRUE(server.listen(file));
        EXPECT_EQ(server.port(), first) << "the page keeps its origin";
        // While it holds the port, another launch picks a free one and keeps that.
        Server other(rt.executor(), AssetTable(embedded_assets()));
        ASSERT_TRUE(other.listen(file));
        EXPECT_NE(other.port(), first);
        EXPECT_EQ(read_saved_port(file), other.port());
    }
}

TEST(SavedPort, BindsLoopbackOnly) {
    test::TempHome home;
    runtime::Runtime rt(2, 1);
    Server server(rt.executor(), AssetTable(embedded_assets()));
    ASSERT_TRUE(server.listen_on(0));
    EXPECT_EQ(
        server.page_address().rfind("http://127.0.0.1:" + std::to_string(server.port()) + "/?token=", 0), 0u);
}

TEST(SingleInstance, SecondStartHandsOverItsArguments) {
    test::TempHome home;
    runtime::Runtime rt(2, 1);
    const auto path = single_instance_socket_path(home.data_dir());
    EXPECT_EQ(path, home.root() / "run/com.quorv.desktop-si.sock");
    auto first = SingleInstance::acquire(path, {"quorv"}, "/");
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(*first));
    auto& instance = std::get<std::unique_ptr<SingleInstance>>(*first);
    std::promise<std::pair<std::vector<std::string>, std::string>> got;
    instance->serve(rt.executor(), [&](std::vector<std::string> args, std::string cwd) {
        got.set_value({std::move(args), std::move(cwd)});
    });
    auto second = SingleInstance::acquire(path, {"quorv", "--open", "x y"}, "/tmp/work");
    ASSERT_TRUE(second);
    EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(*second));
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [args, cwd] = future.get();
    EXPECT_EQ(args, (std::vector<std::string>{"quorv", "--open", "x y"}));
    EXPECT_EQ(cwd, "/tmp/work");
    instance.reset();
    // The socket is gone with the instance: the next start runs.
    auto third = SingleInstance::acquire(path, {}, "/");
    ASSERT_TRUE(third);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(*third));
}

TEST(SingleInstance, StaleSocketFileDoesNotBlockTheStart) {
    test::TempHome home;
    const auto path = single_instance_socket_path(home.data_dir());
    test::write_file(path, "");
    auto acquired = SingleInstance::acquire(path, {}, "/");
    ASSERT_TRUE(acquired);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstance>>(*acquired));
}

}  // namespace
}  // namespace quorv::shell
