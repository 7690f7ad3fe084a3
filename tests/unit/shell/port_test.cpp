/*
 * Covers how the page's server chooses its port and remembers it in a file from one launch to the
 * next. Listening tries the saved port first, falls back to a free one and saves the port it got.
 * Each launch is played by a server in its own block, whose end must release the port for the next
 * one.
 */
#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include "runtime/runtime.hpp"
#include "shell/assets.hpp"
#include "shell/server.hpp"
#include "support/temp_home.hpp"

namespace quorv::shell {
namespace {

TEST(SavedPort, ReadsOnlyValidPorts) {
    test::TempHome home;
    const auto file = home.root() / "shell-port";
    EXPECT_EQ(read_saved_port(file), std::nullopt);
    // Valid ports run from 1 to 65535. A line end after the number is accepted, but "12ab" is
    // refused as a whole and not read as 12.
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
        // The file follows the latest launch, although the first server still holds its own port.
        EXPECT_EQ(read_saved_port(file), other.port());
    }
}

TEST(SavedPort, BindsLoopbackOnly) {
    test::TempHome home;
    runtime::Runtime rt(2, 1);
    Server server(rt.executor(), AssetTable(embedded_assets()));
    // Port 0 lets the system choose a free port; port() then gives the real number.
    ASSERT_TRUE(server.listen_on(0));
    EXPECT_EQ(
        server.page_address().rfind("http://127.0.0.1:" + std::to_string(server.port()) + "/?token=", 0), 0u);
}

}  // namespace
}  // namespace quorv::shell
