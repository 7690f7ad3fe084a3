// The page connection's keep-alive against real sockets on 127.0.0.1: a page that sends nothing
// is pinged at half the idle time and cut off when the ping goes unanswered too; a page whose
// reads answer the pings keeps its connection however long it sends nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "ipc/dispatcher.hpp"
#include "runtime/runtime.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "ws_client.hpp"

namespace quorv::shell {
namespace {

using test::UpgradeRequest;
using test::WsClient;

// A WebSocket ping frame from a server: FIN and the ping opcode, no mask, no payload.
constexpr std::string_view kPingFrame{"\x89\x00", 2};
// Half of it is what a page has to answer a ping in: long enough for a loaded machine's stalls.
constexpr auto kIdle = std::chrono::seconds(6);

class KeepAliveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ServerOptions options;
        options.limits.idle_timeout = kIdle;
        options.dispatch = [](dispatch::FrontendCall call) { return ipc::invoke_dispatch(std::move(call)); };
        server = std::make_unique<Server>(rt.executor(), AssetTable(embedded_assets()), std::move(options));
        server->context()->set_app_state(state::AppState::create(home.data_dir()));
        ASSERT_TRUE(server->listen_on(0));
        port = server->port();
    }

    UpgradeRequest page(std::string window) const {
        UpgradeRequest r;
        r.target = "/ipc?window=" + window;
        r.cookie = server->policy().cookie_name() + "=" + server->policy().token().hex();
        return r;
    }
    static bool answers(WsClient& ws) {
        return ws.call(99, "get_close_to_tray") == R"({"t":"resolve","id":99,"value":false})";
    }

    test::TempHome home;
    runtime::Runtime rt{4, 1};
    std::unique_ptr<Server> server;
    std::uint16_t port = 0;
};

TEST_F(KeepAliveTest, APageThatAnswersNothingIsPingedOnceAndThenCutOff) {
    WsClient silent(port, page("main"));
    ASSERT_TRUE(silent.open());
    // Bounded far beyond the idle time: a server that never cuts the page off fails here.
    auto [bytes, closed] = silent.read_unanswered(30);
    EXPECT_TRUE(closed) << "the silent page was never cut off";
    EXPECT_EQ(bytes, kPingFrame) << "one ping, then the end without a close frame";

    // The label is free again, and the server serves the next page.
    WsClient next(port, page("main"));
    ASSERT_TRUE(next.open());
    EXPECT_TRUE(answers(next));
}

TEST_F(KeepAliveTest, APageThatReadsKeepsItsConnectionThroughSeveralIdleTimes) {
    WsClient reader(port, page("main"));
    ASSERT_TRUE(reader.open());
    ASSERT_TRUE(answers(reader));
    // The page sends nothing for two and a half idle times; its pending read answers the pings.
    std::jthread later([this] {
        std::this_thread::sleep_for(5 * kIdle / 2);
        (void)server->emitter().emit_json_to("main", "ping", "1");
    });
    EXPECT_EQ(reader.read(60), R"({"t":"event","event":"ping","payload":1})");
    EXPECT_GE(reader.pings_seen(), 2);
    EXPECT_TRUE(answers(reader));
}

}  // namespace
}  // namespace quorv::shell
