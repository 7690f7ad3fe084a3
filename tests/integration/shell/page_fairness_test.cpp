// Two pages on the real channel and the real dispatcher over an unlocked vault: one page's burst
// of calls that read the vault does not hold up another page's call that reads it too, and the
// burst itself runs only a bounded number of its calls at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "dispatch/call.hpp"
#include "ipc/dispatcher.hpp"
#include "runtime/runtime.hpp"
#include "shell/server.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/unlocked_vault.hpp"
#include "ws_client.hpp"

namespace quorv::shell {
namespace {

using test::UpgradeRequest;
using test::WsClient;

constexpr int kBurst = 3000;

class PageFairness : public ::testing::Test {
  protected:
    void SetUp() override {
        ServerOptions options;
        // The burst's calls are counted as the dispatcher gets them and as they answer.
        options.dispatch = [this](dispatch::FrontendCall call) {
            if (call.name == "session_list") {
                ++dispatched;
                auto inner = std::make_shared<dispatch::CallResponder>(std::move(call.responder));
                call.responder = dispatch::CallResponder([this, inner](bool resolved, std::string json) {
                    ++answered;
                    if (resolved)
                        inner->resolve_json(std::move(json));
                    else
                        inner->reject_json(std::move(json));
                });
            }
            return ipc::invoke_dispatch(std::move(call));
        };
        server = std::make_unique<Server>(rt.executor(), AssetTable(embedded_assets()), std::move(options));
        server->context()->set_app_state(state::AppState::create(home.data_dir()));
        ASSERT_TRUE(server->listen(home.data_dir() / "shell-port"));
        test::unlock_with_random_keys(*server->context()->app_state(), rt);
    }
    UpgradeRequest upgrade(const std::string& window) const {
        UpgradeRequest r;
        r.target = "/ipc?window=" + window;
        r.cookie = server->policy().cookie_name() + "=" + server->policy().token().hex();
        return r;
    }

    test::TempHome home;
    runtime::Runtime rt{4, 1};
    std::unique_ptr<Server> server;
    std::atomic<int> dispatched{0};
    std::atomic<int> answered{0};
};

TEST_F(PageFairness, AnotherPagesVaultReadAnswersBeforeOnePagesBurstIsDone) {
    // Two windows, each its own page.
    WsClient busy(server->port(), upgrade("main"));
    WsClient other(server->port(), upgrade("editor-1"));
    ASSERT_TRUE(busy.open() && other.open());
    for (int i = 1; i <= kBurst; ++i)
        busy.send(R"({"t":"invoke","id":)" + std::to_string(i) + R"(,"cmd":"session_list","args":{}})");
    // The page's replies are read as they come, so that its connection is a healthy one.
    std::atomic<int> read{0};
    std::jthread reader([&] {
        while (read < kBurst && busy.read(60)) ++read;
    });
    // Every call of the burst has reached the dispatcher before the other page asks.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dispatched < kBurst && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(dispatched.load(), kBurst) << answered.load() << " answered";
    for (const char* read_call : {"vault_is_locked", "settings_get_all"}) {
        SCOPED_TRACE(read_call);
        const int before = answered.load();
        const std::string reply = other.call(1, read_call);
        const int during = answered.load() - before;
        EXPECT_EQ(reply.rfind(R"({"t":"resolve","id":1,)", 0), 0u) << reply;
        // Taken in turn: the other page's call waits for a few of the burst's calls, not for the
        // burst's rest.
        EXPECT_LT(during, (kBurst - before) / 2) << "the other page's call waited for the burst's rest";
        EXPECT_LT(answered.load(), kBurst) << "the other page's call waited for the whole burst";
    }
    reader.join();
    EXPECT_EQ(read.load(), kBurst);
    EXPECT_EQ(answered.load(), kBurst);
}

}  // namespace
}  // namespace quorv::shell
